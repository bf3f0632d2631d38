#pragma once
// The workspace module lives with its client and views.
#include "workspace/workspace_module.hpp"
