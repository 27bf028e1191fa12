/*
** names.h: signal names and tokens as users type them.
** Every option that takes a signal goes through here: a name matches
** without regard to case, the digits of a token select that token's
** position, and a word that matches nothing gets the nearest names as a
** suggestion.
*/
#ifndef OXEL_NAMES_H
#define OXEL_NAMES_H

#include "host/plugin.h"

#include <string>
#include <vector>

/* True for a position that carries a signal; false for a reserved one (always zero). */
bool oxel_position_live(const PluginPosition &e);

/*
** The entry that word names: a name in any case, or a token's digits.
** Null for anything else, with *err "unknown signal 'word'; did you mean
** a, b?" (the nearest names), or with a pointer to `oxel list` when no
** name is near.
*/
const PluginPosition *oxel_name_find(const std::vector<PluginPosition> &table,
                                     const std::string &word, std::string *err);

/*
** Up to `most` names nearest to word, nearest first: names that contain the
** word, then names within a few edits of it, case ignored. Ties keep table
** order. Empty when nothing is near.
*/
std::vector<std::string> oxel_name_nearest(const std::vector<PluginPosition> &table,
                                           const std::string &word, size_t most);

/*
** The positions a --signals value selects: "live" (those that carry a
** signal), "all" (all 36, table order), or a comma-separated list of names
** and tokens, in the order given, each once. False with a one-line message
** for an empty or unknown entry.
*/
bool oxel_names_pick(const std::vector<PluginPosition> &table, const std::string &spec,
                     std::vector<const PluginPosition *> *picked, std::string *err);

#endif
