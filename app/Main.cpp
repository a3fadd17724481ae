#include <cstdlib>
#include <iostream>

#include "app/CommandLine.h"
#include "app/MainComponent.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/UpdateCheck.h"
#include "views/Theme.h"

// The application object: one window holding the main component, one running instance
// per user, and an immediate quit when the window is closed or the system asks.
class BexmoorApplication : public juce::JUCEApplication
{
public:
    class MainWindow : public juce::DocumentWindow,
                       private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& name)
            : juce::DocumentWindow (name, bx::theme::background, juce::DocumentWindow::allButtons, false)
        {
            // Joins the desktop with the native title bar: made with the framework's own
            // bar first, it would open a small window of its own for a moment.
            setUsingNativeTitleBar (true);
            addToDesktop();
        }

        ~MainWindow() override = default;

        // Shows the window at bounds. An X window manager may place a new window by its
        // own rules, at its own moment (openbox puts it in the top-left corner), so for a
        // short while after showing, the window goes back where it was asked to be until
        // it has stayed there.
        void showAt (juce::Rectangle<int> bounds)
        {
            wantedBounds = bounds;
            placementChecks = 0;
            placedChecks = 0;
            setVisible (true);
            startTimer (50);
        }

        void timerCallback() override
        {
            // The frame's own border shifts the content a little; that counts as placed.
            const bool placed = getPosition().getDistanceFrom (wantedBounds.getPosition()) <= 48;

            if (! placed)
                setBounds (wantedBounds.withSize (getWidth(), getHeight()));

            placedChecks = placed ? placedChecks + 1 : 0;

            if (placedChecks >= 3 || ++placementChecks >= 40)
                stopTimer();
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

        // Keys go to the main component, not to the window, each time the window comes
        // to the front.
        void activeWindowStatusChanged() override
        {
            juce::DocumentWindow::activeWindowStatusChanged();

            if (! isActiveWindow())
                return;

            if (auto* content = getContentComponent())
                content->grabKeyboardFocus();
        }

    private:
        juce::Rectangle<int> wantedBounds;
        int placementChecks = 0, placedChecks = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    BexmoorApplication()
    {
        // Every text is drawn in the embedded product font, and JUCE 7 falls back to no
        // other face. On Linux the framework still reads every system font file when the
        // first typeface is made, which costs about a third of the start-up; an empty
        // font path skips that. A path the user set is kept.
        ::setenv ("JUCE_FONT_PATH", "/dev/null", 0);
    }

    ~BexmoorApplication() override
    {
        mainWindow.reset();
    }

    const juce::String getApplicationName() override { return "Bexmoor"; }
    const juce::String getApplicationVersion() override { return bexmoor::updates::ownVersion; }

    // One instance per user is kept by our own channel (SingleInstance): the framework's
    // lock on Linux is one file for every user of the machine and forwards nothing.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // Without a display the framework cannot make a window: say so and end. An unset
        // DISPLAY counts as none, as it does for every X program (the framework alone would
        // try ":0.0", which may be somebody else's screen).
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty()
            || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << "Bexmoor needs a graphical desktop: no display could be opened (is DISPLAY set?)." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // The session's, the terminal's and kill's quit requests end the program the way
        // the close button does: settings saved, channel removed, exit code 0.
        quitSignals = std::make_unique<bexmoor::QuitSignals> ([]
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

        // The arguments as they stand: the framework's one-string command line quotes only
        // arguments with a blank, so a name holding a tab or a line end would fall apart,
        // and its list drops what is not UTF-8. A later start hands over only the file
        // this instance would open, so the message stays small however many files a file
        // manager passes.
        const auto requested = bexmoor::firstRequested (bexmoor::processArguments());

        instance = std::make_unique<bexmoor::SingleInstance> (
            bexmoor::SingleInstance::runtimeFolder(),
            [] (const bexmoor::SingleInstance::Arguments& arguments)
            {
                if (auto* app = dynamic_cast<BexmoorApplication*> (juce::JUCEApplicationBase::getInstance()))
                    app->handedOver (arguments);
            });

        if (instance->start (requested.path.empty() ? bexmoor::SingleInstance::Arguments()
                                                     : bexmoor::SingleInstance::Arguments { requested.path })
            == bexmoor::SingleInstance::Role::forwarded)
        {
            instance.reset();
            quit();
            return;
        }

        auto window = std::make_unique<MainWindow> (getApplicationName());
        window->setContentOwned (new MainComponent (true), true);
        window->setResizable (true, false);
        window->setResizeLimits (1000, 700, 6000, 4000);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->showAt (window->getBounds());
        window->getContentComponent()->grabKeyboardFocus();
        mainWindow = std::move (window);
        open (requested);
    }

    void shutdown() override
    {
        instance.reset();
        mainWindow.reset();
        quitSignals.reset(); // a quit signal during the teardown above changes nothing
    }

    void anotherInstanceStarted (const juce::String& commandLine) override
    {
        bringToFront();
        openFromCommandLine (commandLine);
    }

    // What a later start handed over on our own channel.
    void handedOver (const bexmoor::SingleInstance::Arguments& arguments)
    {
        bringToFront();
        open (bexmoor::firstRequested (arguments));
    }

    void systemRequestedQuit() override
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void openFromCommandLine (const juce::String& commandLine)
    {
        openFile (bexmoor::firstUsableFile (commandLine));
    }

private:
    // The desktop brings a program to the front when it is started again; on Linux the
    // running instance does it itself.
    void bringToFront()
    {
        if (mainWindow != nullptr)
        {
            mainWindow->setMinimised (false);
            mainWindow->toFront (true);
        }
    }

    // A name the framework cannot hold names a file it cannot open: the window says so.
    void open (const bexmoor::Requested& requested)
    {
        if (! requested.isUnreadable())
            openFile (requested.file);
        else if (auto* content = mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr)
            content->cannotRead();
    }

    void openFile (const juce::File& file)
    {
        if (mainWindow == nullptr || file == juce::File())
            return;

        if (auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            content->openFile (file);
    }

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<bexmoor::SingleInstance> instance;
    std::unique_ptr<bexmoor::QuitSignals> quitSignals;
};

START_JUCE_APPLICATION (BexmoorApplication)
