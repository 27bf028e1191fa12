/*
** le_fields.h: the little-endian fields of the host's binary records, read
** byte by byte so that neither alignment nor the machine's order matters.
** Shared by the .day/.lc reader and the scan's one-pass daily decode.
*/
#ifndef OXEL_LE_FIELDS_H
#define OXEL_LE_FIELDS_H

#include <cstdint>
#include <cstring>

static inline uint32_t le32(const unsigned char *p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

static inline uint32_t le16(const unsigned char *p) { return p[0] | (uint32_t(p[1]) << 8); }

static inline int32_t le_int(const unsigned char *p) {
  uint32_t u = le32(p);
  int32_t v;
  memcpy(&v, &u, sizeof v);
  return v;
}

static inline float le_float(const unsigned char *p) {
  uint32_t u = le32(p);
  float v;
  memcpy(&v, &u, sizeof v);
  return v;
}

#endif
