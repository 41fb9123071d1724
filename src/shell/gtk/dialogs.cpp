#include "shell/gtk/dialogs.hpp"

#include <filesystem>
#include <memory>

namespace talven::shell::gtk {

namespace {

std::optional<std::string> text_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct Pending {
  PluginDone done;
  MessageKind kind = MessageKind::Message;
  bool answered = false;

  void answer(bindings::Reply reply) {
    if (answered) return;
    answered = true;
    done(std::move(reply));
  }
};

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  Json result(nullptr);
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file != nullptr) {
      result = std::string(file);
      g_free(file);
    }
  }
  pending->answer(bindings::Reply(std::move(result)));
  g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->kind == MessageKind::Message) {
    pending->answer(bindings::Reply(Json(nullptr)));
  } else {
    pending->answer(bindings::Reply(Json(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK)));
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The box can also go without a response (its parent window destroyed): the caller still gets an answer.
void on_message_destroyed(gpointer data, GClosure*) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  if (pending->kind == MessageKind::Message) {
    pending->answer(bindings::Reply(Json(nullptr)));
  } else {
    pending->answer(bindings::Reply(Json(false)));
  }
}

}  // namespace

void show_save_dialog(GtkWindow* parent, const Json& args, PluginDone done) {
  auto title = text_arg(args, "title").value_or("Save");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  if (auto default_path = text_arg(args, "defaultPath"); default_path && !default_path->empty()) {
    std::filesystem::path p(*default_path);
    std::error_code ec;
    if (p.is_absolute() && std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.is_absolute() && std::filesystem::is_directory(p.parent_path(), ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      }
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
    for (const auto& f : args["filters"]) {
      if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
      for (const auto& ext : f["extensions"]) {
        if (!ext.is_string()) continue;
        std::string e = ext.get<std::string>();
        gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }
  auto* pending = new Pending{std::move(done), MessageKind::Message, false};
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_dialog(GtkWindow* parent, MessageKind kind, const Json& args, PluginDone done) {
  auto message = text_arg(args, "message");
  if (!message) {
    done(bindings::reject_text("invalid args `message`: expected text"));
    return;
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  if (kind == MessageKind::Ask) {
    type = GTK_MESSAGE_QUESTION;
    buttons = GTK_BUTTONS_YES_NO;
  } else if (kind == MessageKind::Confirm) {
    type = GTK_MESSAGE_QUESTION;
    buttons = GTK_BUTTONS_OK_CANCEL;
  } else if (auto k = text_arg(args, "kind")) {
    if (*k == "warning") type = GTK_MESSAGE_WARNING;
    if (*k == "error") type = GTK_MESSAGE_ERROR;
  }
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, buttons, "%s", message->c_str());
  auto title = text_arg(args, "title");
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : "talven");
  auto* pending = new Pending{std::move(done), kind, false};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  // Frees `pending` when the box goes, whichever way it goes.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {}), pending, on_message_destroyed,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

}  // namespace talven::shell::gtk
