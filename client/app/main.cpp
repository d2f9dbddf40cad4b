#include "client/app/client_application.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/app/window_placement.h"

int main(int argc, char** argv) {
    norvane::client::ClientApplication application(argc, argv);
    norvane::client::LanguageDispatcher languages;
    norvane::client::Tfrm_Main frm_Main(languages);
    norvane::client::placeAtScreenTopLeft(frm_Main);
    frm_Main.show();
    return application.exec();
}
