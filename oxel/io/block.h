/*
** block.h: the host's custom block files, the lists of instruments it shows
** as a block.
*/
#ifndef OXEL_BLOCK_H
#define OXEL_BLOCK_H

#include <string>
#include <vector>

/*
** The line of a host custom block file for a code: the market digit (0
** Shenzhen, 1 Shanghai, 2 Beijing) and the six digits, "1600000". False
** for a code without a market.
*/
bool oxel_block_entry(const std::string &code, std::string *entry);
/* The whole file: one entry per line, each ended by CR LF. */
std::string oxel_block_text(const std::vector<std::string> &entries);

#endif
