/*
** reference_engine.h: a plain composition of the engine's signal set, for
** comparison with the engine. Every series and every temporary is a fresh
** zero-filled vector; nothing is shared or reused.
*/
#ifndef REFERENCE_ENGINE_H
#define REFERENCE_ENGINE_H

#include "oxel_test.h"

#include <map>
#include <string>
#include <vector>

typedef std::map<std::string, std::vector<double>> RefSeries;

/* Every computed series of the engine by name; in.count > 0. */
RefSeries reference_engine(const EngineInput &in);

#endif
