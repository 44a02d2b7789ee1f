#include <cstdio>
#include <cstdlib>

#include "app/app_state.h"
#include "app/routes.h"
#include "http/server.h"
#include "http/static_files.h"
#include "util/log.h"

int main() {
    logLine("palisor: not wired yet");
    return 1;
}
