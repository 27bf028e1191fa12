/*
** parallel.h: one piece of work split over threads, for the readers and
** writers of large files. Job k of n runs on a thread of its own, job 0 on
** the calling thread; all have ended when oxel_parallel returns. A thread
** the system refuses leaves its job to the calling thread, so the work is
** done whatever the threads available. How many jobs to make is the
** caller's choice (oxel_work_cores in os.h): this header needs nothing of
** the system, so the OS layer splits its own work with it too.
*/
#ifndef OXEL_PARALLEL_H
#define OXEL_PARALLEL_H

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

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
