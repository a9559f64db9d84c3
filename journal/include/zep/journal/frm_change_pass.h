// frmChangePass lives with the access dialog (frm_password.h).
#pragma once

#include "zep/journal/frm_password.h"
