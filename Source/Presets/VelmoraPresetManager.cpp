#include "Presets/VelmoraPresetManager.h"

#include "Common/BoundedParser.h"
#include "Common/DisplayName.h"
#include "Common/RegularFile.h"
#include "Common/TextFileWriter.h"

#include <cmath>
#include <iostream>
#include <unordered_set>
#include <utility>
#include <vector>

namespace
{
    constexpr const char* presetExtension = ".json";
    constexpr const char* presetFileVersion = "1.0.0";

    // NAME_MAX on every file system the plug-in runs on.
    constexpr int maxFileNameBytes = 255;

    // A name is written to disk as UTF-8 and listed back from it: a lone surrogate (which JSON's
    // \u escapes can carry) would be written as bytes that are no UTF-8 and listed as other text.
    bool isScalarValue (juce::juce_wchar c) noexcept
    {
        return c > 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
    }

    // Says why, to a caller that asked, and refuses.
    bool refused (juce::String* failure, const juce::String& why)
    {
        if (failure != nullptr)
            *failure = why;
        return false;
    }
}

juce::File VelmoraPresetManager::childOf (const juce::File& folder, const juce::String& entryName)
{
    // The name is one component (no separator, not "." or ".."), so the joined path needs none
    // of the checks that would read it as something else.
    return juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + juce::File::getSeparatorString() + entryName);
}

juce::File VelmoraPresetManager::presetFileIn (const juce::File& folder, const juce::String& presetName)
{
    return childOf (folder, presetName + presetExtension);
}

VelmoraPresetManager::VelmoraPresetManager (juce::AudioProcessorValueTreeState& state, const juce::String& name)
    : pluginName (name), apvts (state)
{
}

juce::String VelmoraPresetManager::whyNameIsRefused (const juce::String& name, const juce::String& subject)
{
    if (name.isEmpty())
        return subject + " is empty";

    if (name.containsChar ('/') || name == "." || name == "..")
        return subject + " would leave the presets folder";

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        if (! isScalarValue (p.getAndAdvance()))
            return subject + " holds characters that are not text";

    if ((int) (name + presetExtension).getNumBytesAsUTF8() > maxFileNameBytes)
        return subject + " is too long for a file name";

    return {};
}

//==============================================================================
juce::File VelmoraPresetManager::getPresetsDirectory() const
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

#if JUCE_LINUX || JUCE_BSD
    // The XDG base-directory rules: a relative XDG_DATA_HOME is invalid and must be ignored.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome)
                                                            : home.getChildFile (".local").getChildFile ("share");
#else
    const auto base = home.getChildFile ("Library");
#endif

    return base.getChildFile (pluginName).getChildFile ("Presets");
}

juce::File VelmoraPresetManager::getFactoryDirectory() const { return getPresetsDirectory().getChildFile ("Factory"); }
juce::File VelmoraPresetManager::getUserDirectory() const { return getPresetsDirectory().getChildFile ("User"); }

juce::Array<juce::File> VelmoraPresetManager::getFactoryCategoryDirectories() const
{
    const auto factory = getFactoryDirectory();
    if (! factory.isDirectory())
        return {};

    return factory.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
}

juce::Array<juce::File> VelmoraPresetManager::getPresetFiles (const juce::File& directory)
{
    if (! directory.isDirectory())
        return {};

    // Copied rather than removed in place, which would move the rest of the list once per file.
    juce::Array<juce::File> files;

    for (const auto& file : directory.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetExtension,
                                                      juce::File::FollowSymlinks::yes))
    {
        const auto name = file.getFileNameWithoutExtension();

        if (isValidName (name) && RegularFile::isRegular (presetFileIn (directory, name)))
            files.add (presetFileIn (directory, name));
    }

    return files;
}

juce::StringArray VelmoraPresetManager::getPresetList() const
{
    juce::StringArray names;
    std::unordered_set<juce::String> factoryNames;

    for (const auto& category : getFactoryCategoryDirectories())
    {
        for (const auto& file : getPresetFiles (category))
        {
            const auto name = file.getFileNameWithoutExtension();
            factoryNames.insert (name);
            names.add (name);
        }
    }

    // Names within one folder are distinct already: only the factory's can repeat a user name,
    // and a set answers that at once however many user presets there are.
    for (const auto& file : getPresetFiles (getUserDirectory()))
        if (auto name = file.getFileNameWithoutExtension(); factoryNames.count (name) == 0)
            names.add (std::move (name));

    names.sort (true);
    return names;
}

//==============================================================================
bool VelmoraPresetManager::applyPresetJson (const juce::var& json, juce::String* failure)
{
    auto* object = json.getDynamicObject();
    if (object == nullptr)
        return refused (failure, "it is not a preset");

    // A "parameters" entry that is there but is not an object is a damaged file, not one that
    // leaves the sound alone.
    auto* values = object->getProperty ("parameters").getDynamicObject();

    if (object->hasProperty ("parameters") && values == nullptr)
        return refused (failure, "its parameters are not named values");

    // Each parameter the preset sets and the value it is set to; junk is left out. A switch does
    // not limit what it is handed, so a stray 7 would reach the host and come back in its
    // project: every value is limited here.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> settings;

    if (values != nullptr)
    {
        for (const auto& entry : values->getProperties())
        {
            auto* parameter = apvts.getParameter (entry.name.toString());
            const auto value = static_cast<double> (entry.value);

            if (parameter != nullptr && std::isfinite (value))
                settings.emplace_back (parameter, static_cast<float> (juce::jlimit (0.0, 1.0, value)));
        }
    }

    const bool hasCustomState = setCustomState != nullptr && object->hasProperty ("customState");

    // A preset that brings neither a sound nor a tuning would only take the current preset's name
    // and leave everything playing as it was under it. One that holds only a tuning is a tuning
    // preset, and brings just that.
    if (settings.empty() && ! hasCustomState)
        return refused (failure, values == nullptr ? "it holds no parameters" : "it sets none of this instrument's parameters");

    // Checked whole before anything changes: a preset whose tuning the engine refuses must not
    // bring its sound and name while the old scale plays on.
    if (hasCustomState && checkCustomState != nullptr)
    {
        if (const auto why = checkCustomState (object->getProperty ("customState")); why.isNotEmpty())
            return refused (failure, why);
    }

    for (const auto& [parameter, value] : settings)
        parameter->setValueNotifyingHost (value);

    if (hasCustomState)
        setCustomState (object->getProperty ("customState"));

    return true;
}

bool VelmoraPresetManager::applyPresetFile (const juce::File& file, juce::String* failure)
{
    const auto json = readPresetFile (file);

    if (json.isVoid())
        return refused (failure, "the file cannot be read as a preset");

    return applyPresetJson (json, failure);
}

bool VelmoraPresetManager::loadPreset (const juce::String& presetName, juce::String* failure)
{
    if (const auto why = whyNameIsRefused (presetName); why.isNotEmpty())
        return refused (failure, why);

    // Factory presets shadow user presets; a broken factory file lets the search go on.
    juce::Array<juce::File> candidates;

    for (const auto& category : getFactoryCategoryDirectories())
        candidates.add (presetFileIn (category, presetName));

    candidates.add (presetFileIn (getUserDirectory(), presetName));

    juce::String why = "there is no preset of that name";

    for (const auto& file : candidates)
    {
        if (file.existsAsFile() && applyPresetFile (file, &why))
        {
            setCurrentPresetName (presetName);
            return true;
        }
    }

    return refused (failure, why);
}

bool VelmoraPresetManager::savePreset (const juce::String& presetName, juce::String* failure)
{
    // Refused here rather than written: a name that does not list back as itself would save a
    // preset that can never be loaded by its name.
    if (const auto why = whyNameIsRefused (presetName); why.isNotEmpty())
        return refused (failure, why);

    for (const auto& category : getFactoryCategoryDirectories())
    {
        if (presetFileIn (category, presetName).existsAsFile())
        {
            std::cerr << "[PresetManager] Cannot overwrite factory preset: " << presetName.toRawUTF8() << "\n"
                      << std::flush;

            return refused (failure, "a factory preset has that name");
        }
    }

    const auto userFolder = getUserDirectory();
    userFolder.createDirectory();

    auto parameters = std::make_unique<juce::DynamicObject>();

    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters->setProperty (ranged->getParameterID(), static_cast<double> (ranged->getValue()));

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("parameters", juce::var (parameters.release()));

    if (getCustomState != nullptr)
        root->setProperty ("customState", getCustomState());

    root->setProperty ("version", presetFileVersion);
    root->setProperty ("plugin", pluginName);

    if (! writePresetFile (presetFileIn (userFolder, presetName), juce::var (root.release()), failure))
        return false;

    setCurrentPresetName (presetName);
    presetList = getPresetList();
    return true;
}

//==============================================================================
juce::var VelmoraPresetManager::createFactoryPresetJson (const FactoryPresetDef& preset) const
{
    auto parameters = std::make_unique<juce::DynamicObject>();

    for (const auto& [id, value] : preset.parameters)
    {
        // The table holds unisonCount already normalised; everything else is in its own units.
        if (id == "unisonCount")
            parameters->setProperty (id, static_cast<double> (value));
        else if (auto* parameter = apvts.getParameter (id))
            parameters->setProperty (id, static_cast<double> (parameter->convertTo0to1 (value)));
    }

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("parameters", juce::var (parameters.release()));

    if (! preset.customState.isVoid())
        root->setProperty ("customState", preset.customState);

    root->setProperty ("version", presetFileVersion);
    root->setProperty ("plugin", pluginName);
    root->setProperty ("category", preset.category);
    root->setProperty ("factory", true);
    return juce::var (root.release());
}

//==============================================================================
juce::var VelmoraPresetManager::readPresetFile (const juce::File& file)
{
    const auto bytes = RegularFile::read (file, maxPresetFileSize);

    if (! bytes)
        return {};

    // As JUCE reads a text file: a UTF-8 byte-order mark is dropped, a UTF-16 one decodes the rest.
    const auto text = BoundedParser::decodeText (bytes->getData(), bytes->getSize());
    return text ? BoundedParser::parseJson (*text) : juce::var();
}

bool VelmoraPresetManager::writePresetFile (const juce::File& file, const juce::var& json, juce::String* failure)
{
    const auto text = juce::JSON::toString (json, true);

    // A file the reader would refuse is never written: it would only hide the preset it replaces.
    if (static_cast<juce::int64> (text.getNumBytesAsUTF8()) > maxPresetFileSize)
        return refused (failure, "too large to load back");

    // File::replaceWithText renames its temporary file over the target even when writing it
    // failed, which turns a full disk into a truncated preset. Only a complete file is renamed.
    return TextFileWriter::writeWhole (file, text, failure);
}

//==============================================================================
juce::String VelmoraPresetManager::getCurrentPresetName() const
{
    const juce::SpinLock::ScopedLockType lock (currentPresetNameLock);
    return currentPresetName;
}

void VelmoraPresetManager::setCurrentPresetName (const juce::String& newName)
{
    // Swapped under the lock, so the old text is released after it.
    auto name = DisplayName::cut (newName);
    const juce::SpinLock::ScopedLockType lock (currentPresetNameLock);
    currentPresetName.swapWith (name);
}
