// held list | release | refuse, blacklist list | add | remove: the seller's
// decisions on held orders, on the store the program reads at each pass.

#include "commands.h"
#include "csv.h"
#include "held/held_store.h"
#include "held/hold_rules.h"
#include "store/clock.h"
#include "store/tables.h"

namespace vartelo::cli {

namespace {

int decide(Context& ctx, const Call& call, HeldState decision) {
    const std::string& number = call.operands[0];
    const std::optional<std::string> id =
        call.operands.size() > 1 ? std::optional<std::string>(call.operands[1]) : std::nullopt;
    const Decision d = decideHeld(ctx.store, number, id, decision, sortableLocalTime(systemClock().localNow()));
    switch (d.outcome) {
        case Decision::Outcome::TableError:
            return tableFailure(ctx, tables::deliveredCards());
        case Decision::Outcome::NotHeld:
            return failure(ctx, "order " + inQuotes(number) + (id ? " sub-order " + inQuotes(*id) : std::string()) +
                                    " is not held for a decision (see 'vartelo-cli held list')");
        case Decision::Outcome::Done:
            break;
    }
    ctx.out << (decision == HeldState::Released ? "Released " : "Refused ") << counted(d.decided, "sub-order")
            << " of order " << number
            << (decision == HeldState::Released ? "; the program delivers it at its next pass.\n"
                                                : "; it will never be delivered.\n");
    return kSucceeded;
}

}  // namespace

int heldList(Context& ctx, const Call&) {
    const auto held = loadWaitingOrders(ctx.store);
    if (!held) return tableFailure(ctx, tables::deliveredCards());
    for (const HeldOrder& o : *held) {
        ctx.out << listField(o.orderNumber) << '\t' << listField(o.orderId) << '\t' << listField(o.buyerNick) << '\t'
                << listField(o.itemName) << '\t' << o.quantity << '\t' << yuanText(o.amountCents) << '\t'
                << listField(joinReasons(o.reasons)) << '\n';
    }
    return kSucceeded;
}

int heldRelease(Context& ctx, const Call& call) {
    return decide(ctx, call, HeldState::Released);
}

int heldRefuse(Context& ctx, const Call& call) {
    return decide(ctx, call, HeldState::Refused);
}

int blacklistList(Context& ctx, const Call&) {
    const auto nicks = loadBlacklist(ctx.store);
    if (!nicks) return tableFailure(ctx, tables::configEntries());
    for (const std::string& nick : *nicks) ctx.out << listField(nick) << '\n';
    return kSucceeded;
}

int blacklistAdd(Context& ctx, const Call& call) {
    const std::string& nick = call.operands[0];
    if (nick.empty()) return failure(ctx, "a buyer nick cannot be empty");
    bool changed = false;
    if (!addToBlacklist(ctx.store, nick, &changed)) return tableFailure(ctx, tables::configEntries());
    ctx.out << (changed ? "Added " : "Already on the blacklist: ") << inQuotes(nick) << '\n';
    return kSucceeded;
}

int blacklistRemove(Context& ctx, const Call& call) {
    const std::string& nick = call.operands[0];
    bool changed = false;
    if (!removeFromBlacklist(ctx.store, nick, &changed)) return tableFailure(ctx, tables::configEntries());
    if (!changed)
        return failure(ctx, inQuotes(nick) + " is not on the blacklist (nicks must match exactly, case and spaces)");
    ctx.out << "Removed " << inQuotes(nick) << '\n';
    return kSucceeded;
}

}  // namespace vartelo::cli
