#pragma once
// One soak: the stand-ins and the real program in a run folder of their own,
// the schedule played against them, a settling time, then the world as the
// outside saw it handed to the checker.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "soak/promise_checker.h"
#include "soak/schedule.h"
#include "soak/world.h"

namespace vartelo::soak {

struct Programs {
    std::filesystem::path program, cli, marketSim, imSim;
};

// Tampering with what the world saw, to prove the checker catches it.
enum class Plant { WrongBuyer, RecordTwice };

struct RunOptions {
    SoakOptions soak;
    Programs programs;
    std::filesystem::path runDir;
    double settleSeconds = 150;  // at most, after the schedule, for every order to be shipped
    std::set<Plant> plants;
    bool rating = true;
};

struct FaultCount {
    int done = 0;
    int skipped = 0;
    std::string why;  // of the last skip
};

struct RunReport {
    Outcome outcome;
    int checkouts = 0;
    int imported = 0;
    int programStarts = 0;
    int kills = 0;
    std::vector<std::string> crashes;  // program ends the soak did not cause
    std::map<FaultKind, FaultCount> faults;
    double seconds = 0;
    std::string setupFailure;  // the run could not be carried out
    bool passed() const { return setupFailure.empty() && outcome.broken.empty() && crashes.empty(); }
};

class SoakRun {
public:
    explicit SoakRun(RunOptions options);
    ~SoakRun();
    RunReport run();

private:
    using Clock = std::chrono::steady_clock;
    struct Active {
        double endsAt;
        Event event;
    };

    bool setUp();
    bool startMarket();
    bool startMessenger(const std::string& openDelay);
    void stopMessenger(bool hard);
    bool startProgram();
    void play();
    void settle();
    void begin(const Event& e);
    void end(const Event& e);
    void endAll();
    bool importCards(const Event& e);
    void retryImports();
    void addOrders(const Event& e);
    World observe();
    void plant();
    void watchProgram();
    void progress(bool force = false);
    double elapsed() const;
    void sleepSeconds(double s);
    std::string post(const std::string& path, const std::string& body);
    std::string get(const std::string& path);
    int cli(const std::vector<std::string>& args, std::string* out = nullptr);
    std::string localNow() const;
    void setClockOffset(const std::string& offset);

    RunOptions m_options;
    Schedule m_schedule;
    std::filesystem::path m_data, m_transcript;
    int m_port = 0;
    ChildProcess m_market, m_messenger, m_program;
    bool m_programWanted = false;
    bool m_mounted = false;
    Clock::time_point m_start;
    std::vector<Active> m_active;
    std::vector<Event> m_failedImports;
    std::vector<Event> m_deferred;  // faults that wait for another to end
    std::vector<Card> m_imported;
    std::map<std::pair<std::string, std::string>, Withheld> m_withheld;
    std::vector<LogGap> m_logGaps;
    std::string m_diskFullSince;
    std::string m_tableAside;  // the table moved aside while a damaged one stands in its place
    std::optional<double> m_restartAt;
    // libfaketime, when the clock is among the faults: the program reads its
    // offset from a file the harness rewrites.
    std::filesystem::path m_fakeTimeLibrary, m_fakeTimeFile;
    double m_lastProgress = -100;
    RunReport m_report;
};

const char* plantName(Plant plant);
std::optional<Plant> parsePlant(const std::string& name);

}  // namespace vartelo::soak
