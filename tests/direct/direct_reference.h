/*
** direct_reference.h: a plain, literal version of the whole direct set, for
** the differential test. Loops straight from the definitions, no primitives.
*/
#ifndef DIRECT_REFERENCE_H
#define DIRECT_REFERENCE_H

#include <vector>

typedef std::vector<double> Series;

/* The eleven output series, index 0 for position 24 up to index 10 for 34. */
std::vector<Series> directReference(const Series &req, const Series &C, const Series &H,
                                    const Series &L);

#endif
