/*
** common.cpp: what the subcommands share.
*/
#include "cli/common.h"

#include "io/ex_rights.h"
#include "io/os.h"
#include "io/parallel.h"
#include "io/period.h"
#include "scan/exact.h"

#include <cstdio>
#include <system_error>
#include <utility>

/* Messages carry file names and fields: made printable, they stay one harmless line. */
int fail(const std::string &message) {
  fprintf(stderr, "oxel: %s\n", oxel_printable(message).c_str());
  return 1;
}

/* The form of --encoding NAME (already checked), with CR LF line ends if crlf. */
TextForm form_of(const std::string &encoding, bool crlf) {
  TextForm f;
  oxel_encoding_from_name(encoding, &f.encoding);
  f.crlf = crlf;
  return f;
}

/* Text for a file or standard output ("-"), checked: a full disk or a closed pipe is an error. */
int print_out(const std::string &text, const TextForm &form, const std::string &path) {
  OutFile o;
  std::string err;
  fflush(stdout);
  if (!oxel_out_open(path, &o, &err)) return fail(err);
  oxel_out_form(&o, form);
  oxel_out_put(&o, text);
  return oxel_out_close(&o, &err) ? 0 : fail(err);
}

bool open_plugin(const std::string &given, LoadedPlugin *p, std::string *err) {
  std::string path = given.empty() ? oxel_default_plugin_path() : given;
  if (path.empty()) {
    *err = std::string("no plug-in beside the executable (") + oxel_os_plugin_file() +
           ", or ../lib/" + oxel_os_plugin_file() + "); name one with --plugin";
    return false;
  }
  return oxel_plugin_open(path, p, err);
}

bool open_plugin_lang(const std::string &langName, const std::string &pluginPath, Lang *lang,
                      LoadedPlugin *p, std::string *err) {
  return oxel_lang_choose(langName, lang, err) && open_plugin(pluginPath, p, err);
}

/*
** The volume unit to feed with; says so on stderr when auto cannot tell,
** and once for the file when it has negative prices. The two passes over
** the bars run side by side.
*/
static VolumeUnit resolve_unit(const std::string &given, const InstrumentBars &bars) {
  VolumeUnit named = VolumeUnit::Auto;
  bool detect = !(oxel_volume_unit_from_name(given, &named) && named != VolumeUnit::Auto);
  std::string negative;
  VolumeUnit u = named;
  oxel_parallel(detect ? 2 : 1, [&](size_t k) {
    if (k == 0)
      negative = oxel_negative_price_note(bars);
    else
      u = oxel_detect_volume_unit(bars, nullptr);
  });
  if (!negative.empty()) fprintf(stderr, "oxel: %s\n", oxel_printable(negative).c_str());
  /* the median, a sort of a million ratios, only for the note */
  if (detect && u == VolumeUnit::Auto)
    fprintf(stderr, "oxel: %s\n",
            oxel_printable(oxel_volume_unit_note(bars, oxel_volume_ratio(bars))).c_str());
  return u;
}

/*
** What the host would see for FILE: its bars fed to the plug-in, then one
** request per picked position, in order.
*/
bool evaluate(const EvaluateRequest &r, Evaluation *out, std::string *err, LoadedPlugin *loaded) {
  InstrumentBars *bars = &out->bars;
  HostFeed *feed = &out->feed;
  std::vector<SignalSeries> *signals = &out->signals;
  LoadedPlugin p;
  if (!open_plugin(r.pluginPath, &p, err)) return false;
  std::vector<const PluginPosition *> picked;
  BarColumn req = BarColumn::Volume;
  if (!oxel_column_from_name(r.req, &req)) *err = "unknown column '" + r.req + "' for --req";
  bool ok =
      err->empty() && r.pick(p, &picked, err) && oxel_period_read(r.file, r.period, bars, err);
  /* the note on price jumps is made while the feed is */
  if (ok) {
    VolumeUnit unit = resolve_unit(r.volumeUnit, *bars);
    oxel_parallel(r.jumpNote ? 2 : 1, [&](size_t k) {
      if (k == 0)
        ok = oxel_host_feed(*bars, unit, req, feed, err);
      else
        out->jump = oxel_price_jump_warning(*bars);
    });
  }
  if (ok && r.exact) {
    ok = oxel_exact_signals(p, *bars, feed->volumeUnit, req, picked, signals, err);
  } else if (ok) {
    RequestBuffers buffers;
    ok = oxel_plugin_feed(p, *feed, &buffers);
    /*
    ** What the requests no longer need is given back before they run, since
    ** their answers pile up: the fed columns (the request series stays) and,
    ** when the caller writes only dates and signals, the bars' own columns.
    */
    for (std::vector<float> *c :
         {&feed->close, &feed->high, &feed->low, &feed->volume, &feed->amount, &feed->open})
      std::vector<float>().swap(*c);
    if (r.writersOnly) {
      for (std::vector<double> *c :
           {&bars->open, &bars->high, &bars->low, &bars->close, &bars->volume, &bars->amount})
        std::vector<double>().swap(*c);
    }
    std::vector<int32_t> tokens;
    for (const PluginPosition *e : picked) {
      signals->push_back({e->name, e->position, e->token, {}, e->value});
      tokens.push_back(e->token);
    }
    /* The writers read through at(); the chart reads the floats. */
    ok = ok &&
         oxel_plugin_answers(p, *feed, tokens, &buffers, [&](size_t k, std::vector<float> *answer) {
           if (r.writersOnly)
             oxel_signal_take(&(*signals)[k], answer);
           else
             (*signals)[k].values.swap(*answer);
         });
    if (!ok) *err = buffers.fault;
  }
  if (loaded)
    *loaded = std::move(p);
  else
    oxel_plugin_close(&p);
  return ok;
}

void Unloader::start() {
  try {
    thread = std::thread([this] { oxel_plugin_close(&plugin); });
  } catch (const std::system_error &) {
    oxel_plugin_close(&plugin);
  }
}

Unloader::~Unloader() {
  if (thread.joinable()) thread.join();
  oxel_plugin_close(&plugin);
}
