#pragma once
// Makes the web console over the program's stores, as-run log and bell core, and starts it
// when the settings ask for it (strwebport not 0). Called once the scheduler runs.

#include <memory>

class StoreSet;
class TForm1;
class SiteSync;
class WebConsole;

std::unique_ptr<WebConsole> makeWebConsole(TForm1 &main, StoreSet &stores);
// Starts, restarts or stops the console after the settings changed (the settings tab's save,
// the 设置 page): its status says where it listens or why it does not.
void restartWebConsole(WebConsole &console);

// Writes this player's status and copies its as-run log to the timetable server once a minute
// (CHIMECAST_SITE_SECONDS shortens the minute for tests); null when the player has no server.
std::unique_ptr<SiteSync> makeSiteSync(TForm1 &main);
