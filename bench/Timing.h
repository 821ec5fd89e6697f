// Clock and summary helpers of the benchmarks that time child processes.
#pragma once

#include <QList>
#include <algorithm>
#include <chrono>

namespace bench {

// A steady clock in nanoseconds, comparable between processes of one machine (a parent
// passes its reading to a child, which stops the clock).
inline qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty()    ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace bench
