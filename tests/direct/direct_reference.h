/*
** direct_reference.h: a plain, literal version of the whole direct set, for
** the differential test. Loops straight from the definitions, no primitives.
*/
#ifndef DIRECT_REFERENCE_H
#define DIRECT_REFERENCE_H

#include <string>
#include <vector>

typedef std::vector<double> Series;

/* The eleven output series, in the order of directReferenceNames(). */
std::vector<Series> directReference(const Series &req, const Series &C, const Series &H,
                                    const Series &L);

/* The names of the reference's series, as the position table names them. */
const std::vector<std::string> &directReferenceNames();

#endif
