/*
 * Runs a track encoder over a range of tracks, on the calling thread or on several, and gathers
 * the results in track order. The workers share an atomic counter that hands out track numbers and
 * an atomic limit that a run-ending result lowers; a mutex guards the progress report.
 * first_failure then reduces the results to one status.
 */
#include "cuesheet_jobs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "stop_signal.h"

namespace korb {

std::vector<TrackResult> encode_tracks_in_turn(int first, int last, const EncodeTrack& encode) {
    std::vector<TrackResult> results;
    for (int k = first; k <= last && !stop_requested(); ++k) {
        results.push_back(encode(k));
        if (results.back().ends_run) break;
    }
    return results;
}

std::vector<TrackResult> encode_tracks_side_by_side(int first, int last, int threads, bool quiet,
                                                    const EncodeTrack& encode) {
    const int count = last - first + 1;
    std::vector<TrackResult> results(count);
    std::atomic<int> next{first};
    std::atomic<int> last_to_start{last};
    std::mutex report;
    int finished = 0;

    auto work = [&] {
        for (int k = next++; k <= last && k <= last_to_start && !stop_requested(); k = next++) {
            TrackResult result = encode(k);
            if (result.ends_run) {
                int limit = last_to_start;
                // Lowers the limit to k but never raises it; a failed exchange reloads limit. If
                // tracks 5 and 3 both end the run, 3 stays, whichever finishes first.
                while (k < limit && !last_to_start.compare_exchange_weak(limit, k)) {
                }
            }
            std::lock_guard<std::mutex> lock(report);
            ++finished;
            if (!quiet) {
                if (result.status == 0)
                    std::fprintf(stderr, "[%d/%d] Encoded %s to %s\n", finished, count,
                                 result.label.c_str(), result.out_name.c_str());
                else
                    std::fprintf(stderr, "[%d/%d] Track %d failed\n", finished, count, k);
                std::fflush(stderr);
            }
            // Comes after the report, since the move may empty the strings printed there.
            results[k - first] = std::move(result);
        }
    };

    std::vector<std::thread> workers;
    for (int i = 0; i < std::min(threads, count); ++i) workers.emplace_back(work);
    // The workers use this function's locals by reference, so they must end before it returns.
    for (std::thread& worker : workers) worker.join();
    return results;
}

// Goes by track order, not by which failed first in time.
int first_failure(const std::vector<TrackResult>& results) {
    for (const TrackResult& result : results)
        if (result.status != 0) return result.status;
    return 0;
}

}  // namespace korb
