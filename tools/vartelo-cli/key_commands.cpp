// key restore

#include <iostream>
#include <string>

#include "commands.h"
#include "seal/card_key_setup.h"

namespace vartelo::cli {

int keyRestore(Context& ctx, const Call& call) {
    if (!ctx.secrets) return failure(ctx, "no credential store to keep the key in");
    std::istream& in = ctx.in ? *ctx.in : std::cin;
    // Read from standard input, not the command line: arguments show in the
    // process list and the shell's history.
    std::string text, line;
    while (text.size() < 4096 && std::getline(in, line)) text += line + '\n';
    // No one to ask here: the flag is the seller's answer, given beforehand.
    bool asked = false;
    const CardKeyRestore result = restoreCardKey(ctx.store, *ctx.secrets, text, [&](const std::string&) {
        asked = true;
        return call.args.replace;
    });
    if (!result.ok)
        return failure(ctx, result.message + (asked ? " (give --replace to replace the key it holds)" : ""));
    ctx.out << result.message << '\n';
    return kSucceeded;
}

}  // namespace vartelo::cli
