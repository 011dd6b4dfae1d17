// vartelo-soak: a seeded schedule of orders and faults against the real
// program and the stand-ins, then the checker of the program's promises.
// scripts/soak sets up the keyring and the run folder and starts it.

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>

#include "soak_run.h"

namespace {

namespace fs = std::filesystem;
using namespace vartelo::soak;

constexpr const char* kUsage =
    "usage: vartelo-soak --run-dir DIR [--seed N] [--orders N] [--minutes M] [--faults LIST]\n"
    "                    [--settle SECONDS] [--no-rating] [--keep] [--plant wrong-buyer,record-twice]\n"
    "                    [--expect-broken 'PROMISE,...']\n"
    "  --faults: all, none, or some of: kill outage-503 outage-hang session ship-fail ship-hang\n"
    "            im-slow im-kill im-never disk-full table clock (separated by commas)\n";

int usage(const std::string& why) {
    std::cerr << "vartelo-soak: " << why << '\n' << kUsage;
    return 2;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::stringstream in(list);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

void row(std::ostream& out, const std::string& label, const std::string& value, int indent = 2) {
    // Labels may hold CJK text: pad by characters of the ASCII part only.
    out << std::string(static_cast<std::size_t>(indent), ' ') << std::left << std::setw(40 - indent) << label << value
        << '\n';
}

void summary(std::ostream& out, const RunOptions& options, const RunReport& r) {
    const Outcome& o = r.outcome;
    out << "\nsoak summary: seed " << options.soak.seed << ", " << options.soak.minutes << " minutes, "
        << static_cast<int>(r.seconds) << " s in all\n";
    row(out, "checkouts (orders)", std::to_string(r.checkouts));
    row(out, "sub-orders", std::to_string(o.subOrders));
    row(out, "deliverable", std::to_string(o.deliverable), 4);
    row(out, "shipped exactly once", std::to_string(o.shipped), 4);
    row(out, "withheld (unmonitored item)", std::to_string(o.withheld), 4);
    row(out, "left to the seller, shown", std::to_string(o.leftToSeller), 4);
    row(out, "messages with codes", std::to_string(o.messages));
    row(out, "sent again after a crash", std::to_string(o.resent), 4);
    row(out, "cards imported / recorded", std::to_string(r.imported) + " / " + std::to_string(o.recordedCards));
    row(out, "program starts", std::to_string(r.programStarts));
    row(out, "restarts after a kill", std::to_string(r.kills), 4);
    row(out, "ended by itself", std::to_string(r.crashes.size()), 4);
    row(out, "problems begun (event log)", std::to_string(o.problemsBegun));
    if (o.problemsExcused > 0) row(out, "open at the end, log unwritable", std::to_string(o.problemsExcused), 4);
    out << "  faults\n";
    for (FaultKind kind : allFaultKinds()) {
        if (!options.soak.faults.contains(kind)) continue;
        auto it = r.faults.find(kind);
        const FaultCount count = it == r.faults.end() ? FaultCount{} : it->second;
        std::string value = std::to_string(count.done);
        if (count.skipped > 0 || (count.done == 0 && !count.why.empty()))
            value += " (" + std::to_string(count.skipped) + " skipped: " + count.why + ")";
        row(out, faultName(kind), value, 4);
    }
    row(out, "broken promises", std::to_string(o.broken.size() + r.crashes.size()));
    for (const std::string& crash : r.crashes) out << "BROKEN [the program keeps running] " << crash << '\n';
    for (const BrokenPromise& b : o.broken)
        out << "BROKEN [" << promiseName(b.promise) << "] " << b.subject << ": " << b.detail << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions options;
    options.programs = {VARTELO_SOAK_PROGRAM, VARTELO_SOAK_CLI, VARTELO_SOAK_MARKET_SIM, VARTELO_SOAK_IM_SIM};
    options.soak.faults = *parseFaultList("all");
    bool seeded = false, keep = false;
    std::vector<std::string> expectBroken;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (option == "--keep") {
            keep = true;
            continue;
        }
        if (option == "--no-rating") {
            options.rating = false;
            continue;
        }
        if (i + 1 >= argc) return usage("missing value after " + option);
        const std::string value = argv[++i];
        auto number = [&value](auto& into) {
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), into);
            return ec == std::errc{} && ptr == value.data() + value.size();
        };
        if (option == "--seed") {
            if (!number(options.soak.seed)) return usage("bad --seed");
            seeded = true;
        } else if (option == "--orders") {
            if (!number(options.soak.orders) || options.soak.orders < 1) return usage("bad --orders");
        } else if (option == "--minutes") {
            if (!number(options.soak.minutes) || options.soak.minutes <= 0) return usage("bad --minutes");
        } else if (option == "--settle") {
            if (!number(options.settleSeconds) || options.settleSeconds <= 0) return usage("bad --settle");
        } else if (option == "--faults") {
            std::string unknown;
            auto faults = parseFaultList(value, &unknown);
            if (!faults) return usage("unknown fault " + unknown);
            options.soak.faults = *faults;
        } else if (option == "--run-dir") {
            options.runDir = value;
        } else if (option == "--plant") {
            for (const std::string& name : split(value)) {
                auto plant = parsePlant(name);
                if (!plant) return usage("unknown plant " + name);
                options.plants.insert(*plant);
            }
        } else if (option == "--expect-broken") {
            expectBroken = split(value);
        } else {
            return usage("unknown option " + option);
        }
    }
    if (options.runDir.empty()) return usage("--run-dir is needed");
    if (!seeded) options.soak.seed = std::random_device{}() % 1000000000;
    std::error_code ec;
    fs::create_directories(options.runDir, ec);

    std::cout << "soak: seed " << options.soak.seed << ", " << options.soak.orders << " orders, "
              << options.soak.minutes << " minutes, faults";
    for (FaultKind kind : allFaultKinds()) {
        if (options.soak.faults.contains(kind)) std::cout << ' ' << faultName(kind);
    }
    std::cout << "\nsoak: run folder " << options.runDir.string() << std::endl;

    RunReport report;
    {
        SoakRun run(options);
        report = run.run();
    }
    if (!report.setupFailure.empty()) {
        std::cout << "soak: could not run: " << report.setupFailure << " (run folder kept: " << options.runDir.string()
                  << ")\n";
        return 1;
    }
    std::ostringstream table;
    summary(table, options, report);
    std::cout << table.str();

    bool ok = report.passed();
    if (!expectBroken.empty()) {
        // A planted fault: the run passes when the checker caught it.
        ok = true;
        for (const std::string& name : expectBroken) {
            bool caught = false;
            for (const BrokenPromise& b : report.outcome.broken) caught = caught || name == promiseName(b.promise);
            std::cout << "soak: planted fault " << (caught ? "caught" : "NOT caught") << " as [" << name << "]\n";
            ok = ok && caught;
        }
    }
    if (ok && !keep) {
        fs::remove_all(options.runDir, ec);
        std::cout << "soak: passed (seed " << options.soak.seed << ")\n";
        return 0;
    }
    std::ofstream(options.runDir / "summary.txt") << table.str();
    std::cout << "soak: " << (ok ? "passed" : "FAILED") << " (seed " << options.soak.seed
              << "); seed, schedule.txt, summary.txt and the logs are kept in " << options.runDir.string() << '\n';
    return ok ? 0 : 1;
}
