// The folder picker: GTK's folder chooser, shown on the main thread while the
// calling worker waits for the answer.
#include <future>

#include "base/text.h"
#include "platform/linux/shell_gtk.h"

namespace dh::shell::gtk {

namespace {

// Travels from OpenFolder to showPicker and on to onResponse. Whichever step sets the answer also
// deletes the job, so it is answered once and freed once.
struct PickerJob {
    FolderPickerSettings settings;
    std::promise<Expected<std::string>> answer;
};

// A missing starting folder fails before any picker is shown.
Status checkStartFolder(const std::string& dir) {
    GFile* file = g_file_new_for_path(dir.c_str());  // relative: against the current directory
    GError* err = nullptr;
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, &err);
    g_object_unref(file);
    if (!info) {
        std::string why = err ? err->message : "cannot be read";
        if (err) g_error_free(err);
        return fail("starting folder " + text::quote(dir) + " not found: " + why);
    }
    bool isDir = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY;
    g_object_unref(info);
    if (!isDir) return fail("starting folder " + text::quote(dir) + " is not a folder");
    return {};
}

// Every response other than accept counts as a cancel, including closing the dialog by its title
// bar. The path is read before the dialog is destroyed, because it comes from the dialog.
void onResponse(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PickerJob> job(static_cast<PickerJob*>(data));
    if (response == GTK_RESPONSE_ACCEPT) {
        char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (chosen) {
            job->answer.set_value(std::string(chosen));
            g_free(chosen);
        } else {
            job->answer.set_value(fail("the chosen folder is not a local folder"));
        }
    } else {
        job->answer.set_value(fail("cancelled by user"));
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs on the main loop. Each early return has to set an answer first, since the worker in
// OpenFolder is blocked on it. On success the function returns with the dialog still open, and the
// job stays alive for onResponse.
gboolean showPicker(gpointer data) {
    auto* job = static_cast<PickerJob*>(data);
    const FolderPickerSettings& s = job->settings;
    if (!s.directory.empty()) {
        if (Status st = checkStartFolder(s.directory); !st) {
            job->answer.set_value(fail(st.error()));
            delete job;
            return G_SOURCE_REMOVE;
        }
    }
    // The underscore marks the next letter as the button's keyboard mnemonic; a caller's own text
    // follows the same convention.
    const char* accept = s.buttonText.empty() ? "_Select" : s.buttonText.c_str();
    // No owner window and no title of its own.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    if (!dialog) {
        job->answer.set_value(fail("the folder picker cannot be created"));
        delete job;
        return G_SOURCE_REMOVE;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_show_hidden(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!s.directory.empty()) {
        GFile* start = g_file_new_for_path(s.directory.c_str());
        gtk_file_chooser_set_current_folder_file(chooser, start, nullptr);
        g_object_unref(start);
    }
    // From here the job belongs to onResponse.
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), job);
    gtk_window_present(GTK_WINDOW(dialog));
    return G_SOURCE_REMOVE;
}

}  // namespace

// Refused on the main thread, because waiting there would block the very loop that must run
// showPicker, and the wait would never end.
Expected<std::string> GtkDialogs::OpenFolder(const FolderPickerSettings& settings) {
    if (g_main_context_is_owner(g_main_context_default()))
        return fail("the folder picker cannot be shown from the window thread");
    auto* job = new PickerJob{settings, {}};
    // Taken before the job is queued: the main thread may answer and delete the job before
    // g_idle_add_full has even returned here.
    std::future<Expected<std::string>> answer = job->answer.get_future();
    g_idle_add_full(G_PRIORITY_DEFAULT, showPicker, job, nullptr);
    // Waits without a time limit, as the user may leave the picker open for as long as they like.
    return answer.get();
}

}  // namespace dh::shell::gtk
