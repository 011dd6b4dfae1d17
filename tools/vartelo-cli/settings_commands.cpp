// settings get | set

#include <string>

#include "commands.h"
#include "store/settings_file.h"

namespace vartelo::cli {

int settingsGet(Context& ctx, const Call& call) {
    const SettingsFile file(SettingsFile::defaultPath(ctx.dataDir));
    ctx.out << file.readSetting(call.operands[0], call.operands[1]) << '\n';
    return kSucceeded;
}

int settingsSet(Context& ctx, const Call& call) {
    SettingsFile file(SettingsFile::defaultPath(ctx.dataDir));
    const std::string& section = call.operands[0];
    const std::string& key = call.operands[1];
    if (!SettingsFile::fits(call.operands[2])) {
        return failure(ctx, "cannot set [" + section + "] " + key + ": the value is " +
                                std::to_string(call.operands[2].size()) + " bytes, and a value of the settings file " +
                                "holds at most " + std::to_string(SettingsFile::kMaxValueBytes) + " bytes");
    }
    std::string error;
    if (!file.writeSetting(section, key, call.operands[2], error))
        return failure(ctx, "cannot write [" + section + "] " + key + ": " + error);
    return kSucceeded;
}

}  // namespace vartelo::cli
