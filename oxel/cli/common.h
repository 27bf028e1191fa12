/*
** common.h: what the subcommands share: the one-line errors, checked output,
** opening the plug-in, and what the host would see for a file (evaluate).
*/
#ifndef OXEL_CLI_COMMON_H
#define OXEL_CLI_COMMON_H

#include "host/lang.h"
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

/* --lang (as oxel_lang_choose) and then the plug-in: what list and describe print from. */
bool open_plugin_lang(const std::string &langName, const std::string &pluginPath, Lang *lang,
                      LoadedPlugin *p, std::string *err);

/* Chooses the positions to request once the plug-in's table is known. */
using SignalPicker =
    std::function<bool(const LoadedPlugin &, std::vector<const PluginPosition *> *, std::string *)>;

/* What evaluate is asked: the file, how its bars are made and fed, which positions. */
struct EvaluateRequest {
  std::string pluginPath; /* --plugin: empty for the one beside the executable */
  std::string file;
  std::string period; /* empty: as the file gives them */
  std::string req = "volume";
  std::string volumeUnit = "auto";
  SignalPicker pick;
  bool exact = false; /* doubles from the engine and the direct set, not the host's floats */
  /*
  ** The caller writes only the dates and the signals, reading them through
  ** at(): the bars' own columns are given back before the requests run and
  ** flags are kept packed.
  */
  bool writersOnly = false;
  bool jumpNote = false; /* Evaluation::jump gets the note on price jumps */
};

/* The options of the commands that read one file and feed it (run, chart). */
struct BarArgs {
  std::string file;
  std::string req = "volume";
  std::string volumeUnit = "auto";
  std::string period; /* empty: as the file gives them */
};

/* The request for those options; the caller sets what to pick and how. */
inline EvaluateRequest bar_request(const BarArgs &a, const std::string &pluginPath) {
  EvaluateRequest r;
  r.pluginPath = pluginPath;
  r.file = a.file;
  r.period = a.period;
  r.req = a.req;
  r.volumeUnit = a.volumeUnit;
  return r;
}

struct Evaluation {
  InstrumentBars bars;
  HostFeed feed;
  std::vector<SignalSeries> signals;
  std::string jump; /* once: the latest, and how many */
};

/*
** What the host would see for the request's file: its bars fed to the
** plug-in, then one request per picked position, in order. With loaded, the
** plug-in is left open there for the caller to close.
*/
bool evaluate(const EvaluateRequest &r, Evaluation *out, std::string *err,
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
