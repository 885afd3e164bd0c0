#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>

/**
    The instrument's preset library: the presets folder, the preset list, reading and writing
    preset files, and the name of the current preset.

    Folders, below the platform's presets folder (see getPresetsDirectory):
        Factory/<category>/<name>.json   written on first run, never overwritten by savePreset
        User/<name>.json                 written by savePreset

    A preset file is one line of JSON:
        {"parameters": {id: normalised 0..1 value, ...}, "customState": {...}, "version": "1.0.0", "plugin": "Tollvane"}
    and factory files add "category" and "factory". Readers use only "parameters" and "customState".

    The manager knows nothing of the tuning: "customState" travels as an opaque var through the
    two functions the processor installs. Everything here runs on the message thread, except the
    current preset name, which the host's state save and restore also touch from their own thread.
*/
class VelmoraPresetManager
{
public:
    /** One factory preset: values in each parameter's own units, except unisonCount, which is
        already normalised. The map's order (code points of the id) is the order written. */
    struct FactoryPresetDef
    {
        juce::String category;
        juce::String name;
        std::map<juce::String, float> parameters;
        juce::var customState;
    };

    VelmoraPresetManager (juce::AudioProcessorValueTreeState& state, const juce::String& name);

    /** Why a name cannot be used as a preset or category name, or empty when it can: it must be
        one file-name component in its folder (not empty, no '/', not "." or ".."), short enough
        for the file system once ".json" is appended, and text that comes back from a listing as
        it went in (every character a Unicode scalar value: no lone surrogate, no zero). Every
        name from the page or a dialog must pass, and only names that pass are listed. The reason
        speaks of the name as `subject` ("the category is empty"). */
    static juce::String whyNameIsRefused (const juce::String& name, const juce::String& subject = "the name");
    static bool isValidName (const juce::String& name) { return whyNameIsRefused (name).isEmpty(); }

    /** The entry of that name in a folder. File::getChildFile reads a name beginning with '~' as
        a home folder ("~tilde.json" as the user tilde's), so the path is put together here. */
    static juce::File childOf (const juce::File& folder, const juce::String& entryName);

    /** The file of a preset name in a folder. */
    static juce::File presetFileIn (const juce::File& folder, const juce::String& presetName);

    /** The presets folder (nothing is created): <home>/Library/<plugin>/Presets on macOS,
        $XDG_DATA_HOME/<plugin>/Presets on Linux (~/.local/share when unset or not absolute). */
    juce::File getPresetsDirectory() const;
    juce::File getFactoryDirectory() const;
    juce::File getUserDirectory() const;

    /** All factory names (a name in two categories twice) plus user names not already listed,
        sorted ignoring case. Reads the disk on every call; presetList is not touched. */
    juce::StringArray getPresetList() const;

    /** Sets the parameters named in json's "parameters" (normalised values, limited to 0..1;
        non-finite values skipped) and hands "customState" to setCustomState. The whole preset is
        checked first: false, with nothing changed and the reason in `failure` when one is given,
        when json is not an object, its "parameters" is no object or sets none of the parameters,
        or checkCustomState refuses its "customState". */
    bool applyPresetJson (const juce::var& json, juce::String* failure = nullptr);

    /** Reads a preset file and applies it. False, with nothing changed, when the file is missing,
        unreadable, too large, not JSON, not an object or refused by applyPresetJson. The current
        name is not touched. */
    bool applyPresetFile (const juce::File& file, juce::String* failure = nullptr);

    /** Writes the current sound as User/<presetName>.json. Refuses invalid names (see
        whyNameIsRefused) and the names of factory presets. On success the name becomes current and presetList is refreshed; a failed
        write leaves an existing file, the current name and the list as they were. When it fails,
        `failure` (if given) is set to why, when that is known. */
    bool savePreset (const juce::String& presetName, juce::String* failure = nullptr);

    /** Loads a factory preset of that name (categories in listing order), else the user preset.
        On success the name becomes current; a refused preset changes nothing and, when it is the
        last one found, says why in `failure`. */
    bool loadPreset (const juce::String& presetName, juce::String* failure = nullptr);

    /** The file contents of a factory preset, its values converted through the parameters' ranges. */
    juce::var createFactoryPresetJson (const FactoryPresetDef& preset) const;

    /** Parsed contents of a preset file, or void when it is no regular file, cannot be read,
        exceeds maxPresetFileSize, is not valid text or is not a JSON object or array. The text is
        read as JUCE reads a text file: UTF-8, or UTF-16 after its byte-order mark. */
    static juce::var readPresetFile (const juce::File& file);

    /** Writes json on one line into a temporary file beside the target and renames it over the
        target only once every byte is on disk, so a failed write never leaves a truncated preset.
        False, with nothing written, when the text exceeds maxPresetFileSize: readPresetFile would
        refuse it. The reason for a failure goes into failure when one is given. */
    static bool writePresetFile (const juce::File& file, const juce::var& json, juce::String* failure = nullptr);

    static constexpr juce::int64 maxPresetFileSize = 1 << 20;

    /** The current preset name: "Default" until a preset is loaded, saved or restored; a name set
        is cut to DisplayName::maxLength. Safe to call from the host's state thread while the
        message thread changes it. */
    juce::String getCurrentPresetName() const;
    void setCurrentPresetName (const juce::String& newName);

    const juce::String pluginName;

    /** Cached names for next/previous selection; refreshed after a save and the first-run install. */
    juce::StringArray presetList;

    std::function<juce::var()> getCustomState;
    std::function<void (const juce::var&)> setCustomState;

    /** Why a "customState" cannot be applied, or empty when setCustomState will apply it whole;
        asked before anything of a preset is applied. */
    std::function<juce::String (const juce::var&)> checkCustomState;

    /** The preset files of one folder: its regular "*.json" files (a symbolic link counts as its
        target), so a named pipe or a device is never listed, whose names pass isValidName and
        lead back to them (a file name that is not UTF-8 reaches JUCE changed and would not). */
    static juce::Array<juce::File> getPresetFiles (const juce::File& directory);

private:
    juce::Array<juce::File> getFactoryCategoryDirectories() const;

    juce::AudioProcessorValueTreeState& apvts;

    mutable juce::SpinLock currentPresetNameLock;
    juce::String currentPresetName { "Default" };

    JUCE_DECLARE_NON_COPYABLE (VelmoraPresetManager)
};
