/* A bare WebKitGTK window showing a trivial page: the peer of the app's web process memory
 * (bench/web_memory.mjs). Default settings unless --no-acceleration (hardware acceleration
 * policy NEVER, as the app with FERRANT_WEB_ACCELERATION=0); prints "loaded" on stderr once the
 * page has loaded.
 *   bare-window [--no-acceleration] [WIDTH HEIGHT] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) {
    fprintf(stderr, "loaded\n");
    fflush(stderr);
  }
}

int main(int argc, char** argv) {
  gboolean no_acceleration = FALSE;
  int width = 1200, height = 820;
  int arg = 1;
  if (arg < argc && strcmp(argv[arg], "--no-acceleration") == 0) {
    no_acceleration = TRUE;
    ++arg;
  }
  if (arg + 1 < argc) {
    width = atoi(argv[arg]);
    height = atoi(argv[arg + 1]);
  }
  gtk_init(&argc, &argv);
  WebKitSettings* settings = webkit_settings_new();
  if (no_acceleration) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body><p>Hello</p></body></html>", NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
