#pragma once
// The whole ADIS library in one include.
#include "adis/AdisEvents.h"
#include "adis/AdisItems.h"
#include "adis/KeyedList.h"
#include "adis/Value.h"
#include "adis/clsAdisDataDict.h"
#include "adis/clsAdisDataFile.h"
#include "adis/modADIS.h"
