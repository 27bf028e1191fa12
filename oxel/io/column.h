/*
** column.h: the names the feed and the number text share: the bar columns
** a request series can be, and the unit a file's volume counts. Types
** only, so that both can include it without including each other.
*/
#ifndef OXEL_COLUMN_H
#define OXEL_COLUMN_H

enum class VolumeUnit { Auto, Shares, Lots };

/* The columns that can serve as the request series. */
enum class BarColumn { Open, High, Low, Close, Volume, Amount };

#endif
