/*
** common.h: what the subcommands share: the one-line errors, checked output,
** opening the plug-in, and what the host would see for a file (evaluate).
*/
#ifndef OXEL_CLI_COMMON_H
#define OXEL_CLI_COMMON_H

#include "host/plugin.h"
#include "io/bars.h"
#include "io/feed.h"
#include "io/write.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

/* Messages carry file names and fields: made printable, they stay one harmless line. */
int fail(const std::string &message);

/* The form of --encoding NAME (already checked), with CR LF line ends if crlf. */
TextForm form_of(const std::string &encoding, bool crlf = false);

/* Text for a file or standard output ("-"), checked: a full disk or a closed pipe is an error. */
int print_out(const std::string &text, const TextForm &form = TextForm(),
              const std::string &path = "-");

/* The plug-in named by --plugin, or the one beside the executable. */
bool open_plugin(const std::string &given, LoadedPlugin *p, std::string *err);

/* Chooses the positions to request once the plug-in's table is known. */
using SignalPicker =
    std::function<bool(const LoadedPlugin &, std::vector<const PluginPosition *> *, std::string *)>;

/*
** What the host would see for FILE: its bars fed to the plug-in, then one
** request per picked position, in order.
*/
bool evaluate(const std::string &pluginPath, const std::string &file, const std::string &period,
              const std::string &reqName, const std::string &volumeUnit, const SignalPicker &pick,
              InstrumentBars *bars, HostFeed *feed, std::vector<SignalSeries> *signals,
              std::string *err, bool exact = false, std::string *jump = nullptr,
              LoadedPlugin *loaded = nullptr);

/*
** Unloading the plug-in gives back its memory, hundreds of megabytes for a
** long history, which takes the system a while: it runs on a thread of its
** own while the output is written and flushed. Nothing of the plug-in is
** used by then.
*/
struct Unloader {
  LoadedPlugin plugin;
  std::thread thread;
  void start();
  ~Unloader();
};

#endif
