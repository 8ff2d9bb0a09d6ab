#include "platform/process/process.h"
#include "viewer/program_flow.h"

#include <unistd.h>

int main() {
    start_platform(environ);
    end_process(run_viewer());
}
