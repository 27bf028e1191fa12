/*
 * A bounded random walk of the close gives each bar its other prices, volume and amount, after
 * which single values may be swapped for odd ones. All draws come from one generator in sequence,
 * so adding or reordering one changes the bars that follow.
 */
#include "support/wild_bars.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

PriceBars wild_bars(unsigned seed, int n) {
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0, 1e300,
                        -1e300, 5e9};
  PriceBars b;
  double c = 10;
  for (int i = 0; i < n; i++) {
    // For n = 300 these are bars 101 to 139; c stands still and all four prices equal the close.
    const bool flat = i > n / 3 && i < n / 3 + 40;
    if (!flat) c = std::max(0.5, c + (u(rng) - 0.49) * 0.4);
    double close = std::round(c * 100) / 100;
    double high = flat ? close : std::round((close + u(rng) * 0.3) * 100) / 100;
    double low = flat ? close : std::round((close - u(rng) * 0.3) * 100) / 100;
    double open = flat ? close : std::round((low + u(rng) * (high - low)) * 100) / 100;
    double volume = u(rng) < 0.03 ? 0 : std::floor(1e5 * (0.5 + u(rng)));
    double amount = u(rng) < 0.03 ? -0.0 : volume * close * (0.9 + 0.2 * u(rng));
    double *cols[6] = {&open, &high, &low, &close, &volume, &amount};
    // Swapping comes last and leaves c alone, so an odd close does not spread to later bars.
    for (double *p : cols)
      if (u(rng) < 0.006) *p = odd[(size_t)(u(rng) * 8) % 8];
    b.open.push_back(open);
    b.high.push_back(high);
    b.low.push_back(low);
    b.close.push_back(close);
    b.volume.push_back(volume);
    b.amount.push_back(amount);
  }
  return b;
}
