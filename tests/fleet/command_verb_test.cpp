#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fleet/CommandVerb.h"

namespace vondrel {
namespace {

TEST(CommandVerb, ComboItemsMapToTheirVerbsAndNothingElse) {
    const std::vector<CommandVerb> expected = {
        CommandVerb::rebootAgent,   CommandVerb::reboot,       CommandVerb::respring,
        CommandVerb::lockScreen,    CommandVerb::unlockScreen, CommandVerb::setBrightness,
        CommandVerb::setPreferences};
    for (int index = 0; index < 7; ++index) {
        EXPECT_EQ(deviceOperationVerb(index), expected[index]) << index;
        EXPECT_EQ(verbRequest(expected[index]), deviceOperationItems()[index]) << index;
    }
    for (const int bad : {-1, 7, 8, 1 << 30})
        EXPECT_FALSE(deviceOperationVerb(bad).has_value()) << bad;
}

TEST(CommandVerb, EachVerbSendsItsOwnRequest) {
    std::set<std::string> words;
    for (const CommandVerb verb :
         {CommandVerb::stop, CommandVerb::run, CommandVerb::upload, CommandVerb::rebootAgent,
          CommandVerb::reboot, CommandVerb::respring, CommandVerb::lockScreen,
          CommandVerb::unlockScreen, CommandVerb::setBrightness, CommandVerb::setPreferences,
          CommandVerb::snapshot}) {
        const std::string word(verbWord(verb));
        EXPECT_TRUE(words.insert(word).second) << word;
        EXPECT_EQ(verbFromWord(word), verb) << word;
        const auto command = verbCommand(verb);
        if (verb == CommandVerb::snapshot) {
            EXPECT_FALSE(command.has_value());
            continue;
        }
        ASSERT_TRUE(command.has_value()) << word;
        EXPECT_EQ(command->request, verbRequest(verb)) << word;
    }
    EXPECT_EQ(verbCommand(CommandVerb::reboot)->pool, kOperationPool);
    EXPECT_EQ(verbCommand(CommandVerb::setBrightness)->pool, kCommandPool);
    EXPECT_FALSE(verbFromWord("Stop").has_value());
    EXPECT_FALSE(verbFromWord("").has_value());
}

TEST(CommandVerb, RunCarriesItsScript) {
    const auto script = std::make_shared<const Bytes>(Bytes{'a', 'b'});
    const auto command = verbCommand(CommandVerb::run, script);
    ASSERT_TRUE(command && command->body);
    EXPECT_EQ(*command->body, *script);
    EXPECT_EQ(verbCommand(CommandVerb::stop)->body, nullptr);
}

}  // namespace
}  // namespace vondrel
