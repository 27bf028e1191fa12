/*
** reference.h: the signal reference, from the plug-in's position table:
** `oxel list --long`, `oxel describe NAME` and the Markdown reference a
** formula writer reads (docs/signals.md, written by `oxel list --markdown`).
*/
#ifndef OXEL_REFERENCE_H
#define OXEL_REFERENCE_H

#include "plugin.h"

#include <string>
#include <vector>

/* The kind of value in a few words: "flag 0/1", "count 0-5", "price line", ... */
std::string oxel_value_kind_text(const PluginPosition &e);

/* True for the kinds whose nonzero bars are events (flags, signs, counts). */
bool oxel_value_fires(const PluginPosition &e);

/* `oxel list --long`: one line per position with its kind, warm-up, inputs and reading. */
std::string oxel_reference_table(const std::vector<PluginPosition> &table);

/* `oxel describe`: one position in full, its definition wrapped to 78 columns. */
std::string oxel_describe_text(const PluginPosition &e);

/* The whole reference as Markdown: a summary table, then one section per live position. */
std::string oxel_reference_markdown(const std::vector<PluginPosition> &table);

/*
** The rows of the table of how the plug-in's series differ from the host's
** functions of the same names, as Markdown (the README carries the same rows).
*/
std::string oxel_host_functions_markdown();

/* Text wrapped to width columns, each line after the first indented by indent spaces. */
std::string oxel_wrap(const std::string &text, size_t width, size_t indent);

#endif
