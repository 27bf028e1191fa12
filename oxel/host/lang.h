/*
** lang.h: the language of what the emulator prints for people (the
** signal reference: names, readings, headings). Identifiers, numbers and
** error messages are the same in every language.
*/
#ifndef OXEL_LANG_H
#define OXEL_LANG_H

#include <string>

enum class Lang { En, Zh };

/*
** The language to print in: option ("zh" or "en", from --lang) when given,
** else the environment's OXEL_LANG when set, else Chinese where the
** system's interface language is Chinese (Windows), else English. False
** with a message for an OXEL_LANG that is neither.
*/
bool oxel_lang_choose(const std::string &option, Lang *lang, std::string *err);

/* The width of UTF-8 text on a terminal: 2 for CJK and full-width characters, else 1. */
size_t oxel_text_width(const std::string &text);

/* text padded with spaces to width columns (as oxel_text_width counts). */
std::string oxel_pad(const std::string &text, size_t width);

#endif
