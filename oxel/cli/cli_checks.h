/*
** cli_checks.h: checks of option values that say plainly what is wrong.
*/
#ifndef OXEL_CLI_CHECKS_H
#define OXEL_CLI_CHECKS_H

#include "io/encoding.h"

#include <CLI/CLI.hpp>
#include <string>

/* A whole number from 1 to 2^31 - 1; what names it in the message ("a bar count"). */
inline CLI::Validator oxel_count_check(const std::string &what) {
  return CLI::Validator(
      [what](std::string &v) -> std::string {
        bool digits = !v.empty() && v.size() <= 10;
        for (char c : v) digits = digits && c >= '0' && c <= '9';
        if (digits && std::stoll(v) >= 1 && std::stoll(v) <= 2147483647) return "";
        return "'" + v + "' is not " + what + " (a whole number from 1 to 2147483647)";
      },
      "N");
}

/* --encoding for a command that writes text. */
inline void oxel_encoding_option(CLI::App *cmd, std::string *name) {
  cmd->add_option("--encoding", *name,
                  "the text's encoding: utf-8 (default), utf-8-bom (for Excel and old Notepad) "
                  "or gbk (a Chinese Windows' code page; a character GBK lacks is an error)")
      ->check(CLI::IsMember(oxel_encoding_names()));
}

#endif
