// The application: one GTK window holding a WebKit view of the embedded
// page. The view never leaves the page's origin; with DIRHOUND_AUTOMATION
// set it can be driven by WebKitWebDriver.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/product.h"
#include "base/text.h"
#include "platform/linux/shell_gtk.h"
#include "platform/linux/window_help.h"

namespace dh::shell {

namespace gtk {

namespace {

// A variable that is set but empty counts as unset.
bool envSet(const char* name) {
    const char* v = g_getenv(name);
    return v && *v;
}

// WebKitWebDriver starts the program with WEBKIT_INSPECTOR_SERVER set; that
// variable alone already opens the page to remote control, so allowing
// automation with it adds nothing an attacker would not have.
bool automationWanted() { return envSet("DIRHOUND_AUTOMATION") || envSet("WEBKIT_INSPECTOR_SERVER"); }

bool isAppAddress(std::string_view uri) {
    return uri == kOrigin || (uri.starts_with(kOrigin) && uri.size() > kOrigin.size() &&
                              (uri[kOrigin.size()] == '/' || uri[kOrigin.size()] == '?' || uri[kOrigin.size()] == '#'));
}

// Runs the GTK main loop around one window. openWindow stores the settings, run starts the loop,
// and the activate signal then builds the window. The signal handlers receive a plain pointer to
// this object, so it must outlive run.
class LinuxApp final : public App {
public:
    explicit LinuxApp(AppSettings s)
        : settings(std::move(s)), events(std::make_shared<GtkEventPort>()), dialogService(std::make_shared<GtkDialogs>()) {
        g_set_prgname("dirhound");
        g_set_application_name(settings.name.c_str());
    }

    std::shared_ptr<EventPort> eventPort() override { return events; }
    std::shared_ptr<DialogService> dialogs() override { return dialogService; }
    // Only records the settings, so it must be called before run for a window to appear. Without
    // it activation creates nothing, and a GtkApplication that holds no window leaves its loop. A
    // second call replaces the first.
    void openWindow(const WindowSettings& w) override { window = w; }
    Status run() override;

private:
    static void onActivate(GtkApplication* app, gpointer self);
    void createWindow(GtkApplication* app);
    WebKitWebView* createView();

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onClose(WebKitWebView* view, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void onViewDestroyed(GtkWidget*, gpointer self);
    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer self);

    AppSettings settings;
    std::shared_ptr<GtkEventPort> events;
    std::shared_ptr<GtkDialogs> dialogService;
    std::optional<WindowSettings> window;

    // None of these three pointers keeps its object alive. run holds the application's reference,
    // while GTK owns the widgets; onViewDestroyed clears view and toplevel so that later callbacks
    // do not touch freed widgets.
    GtkApplication* application = nullptr;
    GtkWidget* toplevel = nullptr;
    WebKitWebView* view = nullptr;
    std::string fatal;  // set when the shell must end with a failure
};

// Blocks until the window is gone. A failure can come from three places: no display, an error
// recorded in fatal by a callback, or the loop's own exit status.
Status LinuxApp::run() {
    if (!gtk_init_check(nullptr, nullptr)) {
        // Name the display that was tried, or say that none is set.
        const bool x11 = envSet("DISPLAY"), wayland = envSet("WAYLAND_DISPLAY");
        std::string what = "cannot open ";
        if (x11) what += "display " + text::quote(g_getenv("DISPLAY"));
        if (x11 && wayland) what += " or ";
        if (wayland) what += "Wayland display " + text::quote(g_getenv("WAYLAND_DISPLAY"));
        if (!x11 && !wayland) what += "a display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return fail(what + ": " + std::string(platform::kUseTheCommandLine));
    }
    // Non-unique, so each start runs its own loop and window instead of activating a copy that is
    // already running.
    application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), this);
    int status = g_application_run(G_APPLICATION(application), 0, nullptr);
    g_object_unref(application);
    application = nullptr;
    // Also covers the case where no view was ever created. After a normal close onViewDestroyed
    // has already done this, so an event sink that is still alive hears closed() twice.
    events->close();
    // Tested before the status because a window destroyed after a web process failure ends the
    // loop normally, with status 0; the text in fatal is then the sole sign of trouble.
    if (!fatal.empty()) return fail(fatal);
    if (status != 0) return fail("the window loop ended with status " + std::to_string(status));
    return {};
}

void LinuxApp::onActivate(GtkApplication* app, gpointer self) {
    auto* a = static_cast<LinuxApp*>(self);
    // Activation may arrive more than once; the toplevel test keeps a second one from building
    // another window over the first.
    if (a->window && !a->toplevel) a->createWindow(app);
}

WebKitWebView* LinuxApp::createView() {
    // Ephemeral: the program stores nothing between runs, and several
    // copies can run at once without sharing a profile.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // The scheme has to be known to the context before the view loads its first address, which
    // uses it.
    registerPageScheme(context, settings.files);
    const bool automation = automationWanted();
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    attachCallChannel(content, settings.calls);

    WebKitSettings* ws = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(ws, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(ws, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
    // The page is one list that changes while results stream in. Composited
    // through GL, every changed frame costs the web process tens of
    // milliseconds where GL is rendered in software (Mesa's llvmpipe, as on
    // a machine without a GPU or under Xvfb), against a few for the plain
    // painter.
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // The context, the content manager and the automation flag are construct-only properties, so
    // they must be passed here and cannot be set on a finished view.
    auto* v = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, "settings", ws, "is-controlled-by-automation", automation,
                                           nullptr));
    // The view now holds its own references, so the ones from the constructors are dropped here.
    g_object_unref(ws);
    g_object_unref(content);
    // The view keeps its context alive; the context keeps the scheme handler.
    g_object_unref(context);
    return v;
}

void LinuxApp::createWindow(GtkApplication* app) {
    const WindowSettings& w = *window;
    view = createView();
    // GDK wants channels from 0 to 1 where the settings use 0 to 255: 255 becomes 1.0 and 51
    // becomes 0.2.
    GdkRGBA background{w.red / 255.0, w.green / 255.0, w.blue / 255.0, w.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "close", G_CALLBACK(onClose), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), this);

    toplevel = gtk_application_window_new(app);
    GtkWindow* win = GTK_WINDOW(toplevel);
    gtk_window_set_title(win, w.title.c_str());
    gtk_window_set_default_size(win, w.width, w.height);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);

    // The window's own background, shown until the page paints.
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", w.red, w.green, w.blue,
                  w.alpha / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(toplevel), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);

    if (!w.iconPNG.empty()) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader) {
            // The loader must be closed even after a failed write, so the close call stands before
            // "&& ok". The picture is complete only after closing. It belongs to the loader, which
            // is therefore released after the window has taken the icon. A broken icon is skipped
            // and the window still opens.
            bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(w.iconPNG.data()),
                                              w.iconPNG.size(), nullptr);
            ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
            if (GdkPixbuf* icon = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
                gtk_window_set_icon(win, icon);
            g_object_unref(loader);
        }
    }

    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
    // Attached before loading starts, because the event port drops batches for as long as it has
    // no view.
    events->attach(view);
    std::string start = std::string(kOrigin) + (w.url.starts_with('/') ? w.url : "/" + w.url);
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(toplevel);
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

// Returning FALSE leaves the decision to WebKit, which is done for response decisions. Navigations
// and new windows are settled here: a navigation within the page's origin goes ahead, and
// everything else is ignored, including a new window for one of the page's own addresses.
gboolean LinuxApp::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Copied, since the detached thread below can still be running after the decision and its
    // request are gone. That thread keeps the launch from holding up the main loop. A null address
    // becomes empty and so fails the origin test.
    std::string address = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isAppAddress(address)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // A link the user followed to the web opens in the browser; nothing else
    // leaves the application.
    if (isWebAddress(address) && webkit_navigation_action_is_user_gesture(action))
        std::thread([address] { (void)openURL(address); }).detach();
    return TRUE;
}

// Runs when the page closes itself. Destroying the window destroys the view inside it, which leads
// to onViewDestroyed and, with the last window gone, to the end of the loop in run.
void LinuxApp::onClose(WebKitWebView*, gpointer self) {
    auto* a = static_cast<LinuxApp*>(self);
    if (a->toplevel) gtk_widget_destroy(a->toplevel);
}

void LinuxApp::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* a = static_cast<LinuxApp*>(self);
    // A reload passes through here too, so the sink is told that the page is not ready before the
    // new document begins, and told that it is ready once loading has finished.
    if (event == WEBKIT_LOAD_STARTED) a->events->pageReady(false);
    if (event == WEBKIT_LOAD_FINISHED) a->events->pageReady(true);
}

gboolean LinuxApp::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* a = static_cast<LinuxApp*>(self);
    // A termination requested through the API is no failure and leaves the window open.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;
    // Set before the window is destroyed, so that run finds the reason once the loop has ended.
    a->fatal = reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web view's process crashed"
                                                    : "the web view's process ran out of memory";
    if (a->toplevel) gtk_widget_destroy(a->toplevel);
    return TRUE;
}

// The common end of every way the window can go. Closing the port clears its view pointer, so a
// batch posted earlier but delivered after this point is dropped instead of reaching a dead view.
void LinuxApp::onViewDestroyed(GtkWidget*, gpointer self) {
    auto* a = static_cast<LinuxApp*>(self);
    a->events->close();
    a->view = nullptr;
    a->toplevel = nullptr;
}

void LinuxApp::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(product::name).c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Parts that are missing from the version text stay 0: "1.2" is reported as 1.2.0.
    std::sscanf(std::string(product::version).c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
}

// The driver's browsing context is the one window's view.
WebKitWebView* LinuxApp::onCreateWebView(WebKitAutomationSession*, gpointer self) {
    // No new view is made for the driver. The result is null once the window has been destroyed.
    return static_cast<LinuxApp*>(self)->view;
}

}  // namespace

}  // namespace gtk

std::unique_ptr<App> createApp(AppSettings settings) { return std::make_unique<gtk::LinuxApp>(std::move(settings)); }

}  // namespace dh::shell
