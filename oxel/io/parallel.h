/*
** parallel.h: one piece of work split over threads, for the readers and
** writers of large files. Job k of n runs on a thread of its own, job 0 on
** the calling thread; all have ended when oxel_parallel returns. A thread
** the system refuses leaves its job to the calling thread, so the work is
** done whatever the threads available.
*/
#ifndef OXEL_PARALLEL_H
#define OXEL_PARALLEL_H

#include "io/os.h"

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

/*
** The cores one piece of work on this thread may split over: all of the
** process's, or this thread's share of them where it was given one. A
** scan's workers each read and feed files side by side, so each takes the
** cores over the workers (at least one), and the files' threads do not
** outnumber the cores many times over.
*/
inline unsigned &oxel_work_share_slot() {
  thread_local unsigned share = 0; /* 0: no share, all the cores */
  return share;
}
inline void oxel_set_work_share(unsigned cores) { oxel_work_share_slot() = cores; }
inline unsigned oxel_work_cores() {
  const unsigned all = oxel_os_cores(), share = oxel_work_share_slot();
  return share != 0 && share < all ? share : all;
}

template <typename Job> void oxel_parallel(size_t n, const Job &job) {
  std::vector<std::thread> pool;
  std::vector<size_t> refused;
  for (size_t k = 1; k < n; k++) {
    try {
      pool.emplace_back([&job, k] { job(k); });
    } catch (const std::system_error &) {
      refused.push_back(k);
    }
  }
  if (n > 0) job(0);
  for (size_t k : refused) job(k);
  for (std::thread &t : pool) t.join();
}

#endif
