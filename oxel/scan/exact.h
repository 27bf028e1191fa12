/*
** exact.h: `--values exact`: the signals as the plug-in's engine and
** direct set compute them in double, before the host's conversion to
** float, with missing values kept. For research; `--values host` (the
** default) is what the DLL answers.
*/
#ifndef OXEL_EXACT_H
#define OXEL_EXACT_H

#include "io/feed.h"
#include "host/plugin.h"
#include "io/write.h"

#include <string>
#include <vector>

/*
** One series per picked position, computed from the file's values in
** double (volume in the unit the host uses: divided by 100 when unit is
** Shares), with req as the request series. Each SignalSeries gets exact
** (the doubles, NaN kept) and values (those doubles converted as the host
** converts, for the summary). False with a one-line message when the
** plug-in lacks the entry points or a computation could not allocate.
*/
bool oxel_exact_signals(const LoadedPlugin &p, const InstrumentBars &bars, VolumeUnit unit,
                        BarColumn req, const std::vector<const PluginPosition *> &picked,
                        std::vector<SignalSeries> *out, std::string *err);

#endif
