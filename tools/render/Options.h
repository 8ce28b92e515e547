#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// The command line of orvella-render: one table of options from which the
// parser, --help and the manual page are all made, so they cannot disagree.
// Pure functions over static tables; any thread.
namespace render
{
struct OptionSpec
{
    const char* name;      // "--set"
    const char* shortName; // "-q", or nullptr
    const char* argument;  // "ID=VALUE", or nullptr for a flag
    const char* help;      // lines separated by '\n'
};

struct ExitStatus
{
    int code;
    const char* meaning;
};

const std::vector<OptionSpec>& optionTable();
const std::vector<ExitStatus>& exitStatusTable();

constexpr int exitSuccess = 0;
constexpr int exitUsage = 1;      // the command line is wrong; nothing was read or written
constexpr int exitProcessing = 2; // a file or the rendering failed

// What one run was asked to do.
struct RenderOptions
{
    juce::StringArray files;                                     // IN OUT
    std::vector<std::pair<juce::String, juce::String>> sets;     // --set ID=VALUE, in order
    std::vector<std::pair<juce::String, juce::String>> automate; // --automate ID=POINTS, in order
    juce::StringArray links;                                     // --link ID:LFO[:DEPTH], as typed
    juce::String sidechain, stateIn, stateOut, demoOut, patch, factory;
    int block = 512;
    int bits = 0; // 0: the output format's default
    double tailSeconds = 0.0;
    double demoSeconds = 8.0;
    std::optional<double> rate;
    bool rawLatency = false, listParameters = false, listPatches = false, info = false;
    bool help = false, version = false, man = false, progress = false, quiet = false;
};

// Parses the arguments after the program name; on a bad argument returns false
// and a one-line reason.
bool parseOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error);

juce::String usageText();
juce::String manPage (const juce::String& version);
} // namespace render
