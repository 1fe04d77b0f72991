#pragma once
// The whole ADIS library in one include.
#include "AdisEvents.h"
#include "AdisItems.h"
#include "KeyedList.h"
#include "Value.h"
#include "clsAdisDataDict.h"
#include "clsAdisDataFile.h"
#include "modADIS.h"
