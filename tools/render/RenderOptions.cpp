/*
 * Reads a command line into a RenderOptions in one pass from left to right. Flags set a field at
 * once, options with a value fetch the following argument through next, and arguments that do not
 * start with two dashes are collected as files. The first mistake ends the pass with false and a
 * message in error, and what was read before it stays in the options. Neither the number of files
 * nor the parameter ids are checked here.
 */
#include "RenderOptions.h"

namespace
{
// The character check keeps out words such as "inf" and "nan" as well as numbers with a unit. A
// result that is not finite is refused too, but value has been written by then, so it counts only
// when the result is true.
bool readNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
        return false;
    value = t.getDoubleValue();
    return std::isfinite (value);
}
} // namespace

juce::String renderUsage()
{
    // This list is written by hand, apart from the branches of the parser, so an option added or
    // changed in parseRenderOptions needs its lines here as well.
    return "usage: orvella-render [options] IN.wav OUT.wav\n"
           "Runs a WAV file through orvella lumen and writes a 32-bit float stereo WAV.\n"
           "\n"
           "  --set ID=VALUE        set a parameter (repeatable); value in the parameter's units,\n"
           "                        choices and switches also by text (--set mode=delay, --set limit=off)\n"
           "  --sidechain FILE      mono or stereo sidechain, same rate and length as IN\n"
           "  --block N             host block size (default 512)\n"
           "  --tail SECONDS        render this much silence after the input (default 0)\n"
           "  --state FILE          load a saved plug-in state before the --set options\n"
           "  --save-state FILE     save the plug-in state after rendering\n"
           "  --raw-latency         keep the plug-in's latency in the output instead of removing it\n"
           "  --list-parameters     print index, id, name, minimum, maximum, default and its text\n"
           "  --info                print latency, tail and buses for IN's rate (or --rate HZ)\n"
           "  --rate HZ             sample rate for --info and --generate-demo-input\n"
           "  --generate-demo-input FILE [--seconds S]\n"
           "                        write the built-in demo phrase (stereo, default 8 s, 48 kHz)\n"
           "  --help, --version\n";
}

bool parseRenderOptions (const juce::StringArray& args, RenderOptions& o, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the following argument as the value and moves i past it, so the loop does not read
        // it again as an option or file. The value is not examined: "--state --info" takes
        // "--info" as the file name. a still refers to the option itself after i has moved, so
        // later messages name the right one.
        auto next = [&] (juce::String& out) {
            if (i + 1 >= args.size())
            {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        juce::String v;

        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--raw-latency")
            o.rawLatency = true;
        else if (a == "--list-parameters")
            o.listParameters = true;
        else if (a == "--info")
            o.info = true;
        else if (a == "--set")
        {
            if (! next (v))
                return false;
            // Only the id must not be empty: "limit=" is stored with an empty value, while "=5" is
            // refused. The split is at the first "=", so the value may hold others.
            if (! v.containsChar ('=') || v.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
            {
                error = "--set expects ID=VALUE, got \"" + v + "\"";
                return false;
            }
            o.sets.emplace_back (v.upToFirstOccurrenceOf ("=", false, false).trim(),
                                 v.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (a == "--sidechain")
        {
            // The value goes straight into its field, so giving the option twice keeps the last
            // file, unlike --set, which adds to a list.
            if (! next (o.sidechain))
                return false;
        }
        else if (a == "--state")
        {
            if (! next (o.stateIn))
                return false;
        }
        else if (a == "--save-state")
        {
            if (! next (o.stateOut))
                return false;
        }
        else if (a == "--generate-demo-input")
        {
            if (! next (o.demoOut))
                return false;
        }
        else if (a == "--block" || a == "--tail" || a == "--rate" || a == "--seconds")
        {
            // These four share the reading of the number and its error message; the branches below
            // add the range of each.
            double x = 0.0;
            if (! next (v))
                return false;
            if (! readNumber (v, x))
            {
                error = a + ": not a number: \"" + v + "\"";
                return false;
            }
            if (a == "--block")
            {
                // The range is checked before the cast to int, which is then exact. The comparison
                // with floor refuses fractions: 512.0 passes and 512.5 does not.
                if (x < 1 || x > 65536 || x != std::floor (x))
                {
                    error = "--block must be a whole number from 1 to 65536, got " + v;
                    return false;
                }
                o.block = static_cast<int> (x);
            }
            else if (a == "--tail")
            {
                if (x < 0 || x > 3600)
                {
                    error = "--tail must be from 0 to 3600 seconds, got " + v;
                    return false;
                }
                o.tailSeconds = x;
            }
            else if (a == "--seconds")
            {
                // Zero is refused here though --tail allows it: a tail may be absent, but a demo
                // phrase must have some length.
                if (x <= 0 || x > 600)
                {
                    error = "--seconds must be above 0 and at most 600, got " + v;
                    return false;
                }
                o.demoSeconds = x;
            }
            else
            {
                // Only --rate is left at this point. An option added to the shared condition above
                // without its own branch would end up here and be stored as the sample rate.
                if (x < 8000 || x > 768000)
                {
                    error = "--rate must be from 8000 to 768000 Hz, got " + v;
                    return false;
                }
                o.rate = x;
            }
        }
        else if (a.startsWith ("--"))
        {
            error = "unknown option " + a;
            return false;
        }
        else
            o.files.add (a);
    }
    return true;
}
