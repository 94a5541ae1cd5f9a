// kestra --check: reads the configuration as a run would and looks at what a
// run will need, without writing anything, and also points out the lines
// that the configuration reader takes silently in a way the sysop probably
// did not mean.
#pragma once

#include <string>
#include <vector>

struct ConfigCheck {
  // One finding per entry, each one line naming the configuration line
  // ("kestra.cfg:7: ...") or the path and the reason. Empty when all is
  // well. The configuration's own findings, errors and warnings, are those
  // of its validation (config/validate.h), in their order; what a run needs
  // on disk follows.
  std::vector<std::string> findings;
  // What the sysop may want to see that is no fault: the areas a run
  // searches and those it keeps out, when areas are excluded.
  std::vector<std::string> notes;
};

ConfigCheck CheckConfiguration(const std::string& config_path);
