#include "desktop/activework/ActiveWorkBoardState.h"
