#include "app/ExpectedPhones.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "control/TargetList.h"

namespace vondrel {

ExpectedPhones readExpectedPhones(const std::string& path) {
    ExpectedPhones result;
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure) {
        result.error = path + ": " + failure.message();
        return result;
    }
    if (size > kExpectedFileLimit) {
        result.error = path + ": larger than an inventory can be (16 MiB)";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = path + ": cannot be opened";
        return result;
    }
    TargetCollector collector([&result](const std::string& target) {
        // A few are enough to show what is wrong with the file.
        if (result.rejected.size() < 16)
            result.rejected.push_back(target);
    });
    collector.addStream(in);
    if (collector.addresses().size() > kExpectedPhonesLimit) {
        result.error = path + ": more phones than the window lists from an inventory (" +
                       std::to_string(kExpectedPhonesLimit) + ")";
        return result;
    }
    result.addresses = collector.addresses();
    return result;
}

}  // namespace vondrel
