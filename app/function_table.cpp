#include "app/function_table.h"

#include "check/qvcheck.h"
#include "debug/qvtracefile.h"
#include "instrument/qvload.h"
#include "instrument/qvprepare.h"
#include "listing/testlsp.h"
#include "serve/qvserve.h"

namespace qv {

const Function kFunctions[] = {
    {"qvload", qvload},
    {"c:testlsp", testlsp},
    {"testlsp", testlsp},
    {"qvcheck", qvcheck},
    {"qvtracefile", qvtracefile},
    {"qvlisten", qvlisten},
    {"qvsend", qvsend},
    {"qvrecv", qvrecv},
    {"qvpoll", qvpoll},
    {"qvprepare", qvprepare},
};

const std::size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

}  // namespace qv
