/*
 * Runs mp3val once over all the paths and sorts its output into one string per file, moving to the
 * next entry at each "Analyzing file" line. Results match paths by position alone, so they rely on
 * mp3val's reporting order.
 */
#include "mp3val_check.h"

#include <sstream>

#include "run_program.h"

namespace korb::test {

std::vector<std::string> stream_complaints(const std::vector<std::string>& paths, bool tags) {
    std::vector<std::string> command = {"mp3val"};
    command.insert(command.end(), paths.begin(), paths.end());
    const RunResult r = run_command(command);
    std::istringstream report(r.out + r.err);
    std::vector<std::string> complaints;
    std::vector<bool> checked;
    std::string line;
    while (std::getline(report, line)) {
        if (line.rfind("Analyzing file", 0) == 0) {
            complaints.emplace_back();
            checked.push_back(false);
        }
        if (complaints.empty()) continue;
        if (line.find("MPEG frames") != std::string::npos) checked.back() = true;
        if (line.rfind("WARNING", 0) != 0 && line.rfind("ERROR", 0) != 0) continue;
        if (!tags && line.find("No supported tags in the file") != std::string::npos) continue;
        complaints.back() += line + "\n";
    }
    // Files the report never reached get a complaint of their own, so a run that failed to start
    // cannot pass for one without complaints.
    complaints.resize(paths.size(), "mp3val did not report on the file\n");
    for (size_t i = 0; i < checked.size() && i < paths.size(); ++i)
        if (!checked[i]) complaints[i] += "mp3val did not check the file\n";
    return complaints;
}

}  // namespace korb::test
