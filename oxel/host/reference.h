/*
** reference.h: the signal reference, from the plug-in's position table:
** `oxel list --long`, `oxel describe NAME` and the Markdown reference a
** formula writer reads (docs/signals.md, written by `oxel list --markdown`).
*/
#ifndef OXEL_REFERENCE_H
#define OXEL_REFERENCE_H

#include "host/lang.h"
#include "host/plugin.h"

#include <string>
#include <vector>

/* The kind of value in a few words: "flag 0/1", "count 0-5", "price line", ... */
std::string oxel_value_kind_text(const PluginPosition &e);

/* True for the kinds whose nonzero bars are events (flags, signs, counts). */
bool oxel_value_fires(const PluginPosition &e);

/*
** `oxel list --long`: one line per position with its kind, warm-up, inputs
** and reading; in Chinese with the Chinese name beside the identifier.
*/
std::string oxel_reference_table(const std::vector<PluginPosition> &table, Lang lang = Lang::En);

/* `oxel describe`: one position in full, its definition wrapped to 78 columns. */
std::string oxel_describe_text(const PluginPosition &e, Lang lang = Lang::En);

/*
** The whole reference as Markdown: a summary table, then one section per
** live position (docs/signals.md; docs/signals.zh.md in Chinese, where the
** definitions follow the Chinese reading in their English words).
*/
std::string oxel_reference_markdown(const std::vector<PluginPosition> &table, Lang lang = Lang::En);

/* The kind of value in Chinese: "标志 0/1", "计数 0-5", "价格线", ... */
std::string oxel_value_kind_zh(const PluginPosition &e);

/*
** Text wrapped to width display columns (CJK characters count 2), each line
** after the first indented by indent spaces; lines break at spaces and
** between Chinese characters, never before closing punctuation.
*/
std::string oxel_wrap_wide(const std::string &text, size_t width, size_t indent);

/*
** The rows of the table of how the plug-in's series differ from the host's
** functions of the same names, as Markdown (the README carries the same rows).
*/
std::string oxel_host_functions_markdown();

/* Text wrapped to width columns, each line after the first indented by indent spaces. */
std::string oxel_wrap(const std::string &text, size_t width, size_t indent);

#endif
