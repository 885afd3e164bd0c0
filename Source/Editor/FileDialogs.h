#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The one way the editor's natives ask the user for a file.

    A native describes the dialog it wants and hands over what to do with the answer; the
    implementation shows the dialog and calls the completion once, on the message thread, with the
    chosen file or with juce::File() when the user cancelled. The editor owns one instance; tests
    and the headless page host put ScriptedFileDialogs in its place, so every file native runs its
    real path without a window.
*/
class FileDialogs
{
public:
    struct Request
    {
        juce::String title;
        juce::File initialLocation; // a folder, or a file whose name is proposed
        juce::String filter;        // such as "*.scl"
        bool save = false;          // save mode, else open mode; files only either way
    };

    using Completion = std::function<void (const juce::File& chosen)>;

    virtual ~FileDialogs() = default;

    /** Shows the dialog and returns at once. `holder` is the editor's chooser slot for this kind of
        dialog: an implementation that needs an object alive while the dialog is open keeps it there,
        releasing the previous dialog of that kind. */
    virtual void launch (std::shared_ptr<juce::FileChooser>& holder, const Request& request, Completion completion) = 0;
};

/** The platform's own file dialogs, through juce::FileChooser::launchAsync. */
class SystemFileDialogs final : public FileDialogs
{
public:
    void launch (std::shared_ptr<juce::FileChooser>& holder, const Request& request, Completion completion) override
    {
        holder = std::make_shared<juce::FileChooser> (request.title, request.initialLocation, request.filter);

        const auto flags = (request.save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                         | juce::FileBrowserComponent::canSelectFiles;

        holder->launchAsync (flags, [completion = std::move (completion)] (const juce::FileChooser& chooser) {
            completion (chooser.getResult());
        });
    }
};

/** Answers dialogs from a script instead of showing them: each launch takes the next queued
    answer (a file, or juce::File() for a cancel), or cancels when the queue is empty. The answer
    arrives asynchronously, as a real dialog's would. Every request is kept for inspection.
*/
class ScriptedFileDialogs final : public FileDialogs
{
public:
    void answerNextWith (const juce::File& chosen) { answers.push_back (chosen); }
    void cancelNext() { answers.push_back (juce::File()); }

    void launch (std::shared_ptr<juce::FileChooser>& holder, const Request& request, Completion completion) override
    {
        holder.reset();
        requests.push_back (request);

        juce::File chosen;
        if (! answers.empty())
        {
            chosen = answers.front();
            answers.pop_front();
        }

        juce::MessageManager::callAsync ([completion = std::move (completion), chosen] { completion (chosen); });
    }

    std::vector<Request> requests;

private:
    std::deque<juce::File> answers;
};
