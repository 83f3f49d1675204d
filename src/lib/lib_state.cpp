#include "lib/lib_state.h"

#include "lib/ds_value.h"

// Made on first use and never destroyed: containers may still be released while the process ends.
LibState* LibState_Make() { return new LibState{}; }

// The names the rest of the runner knows these parts by.
DsTable<CDS_Stack>& Ds_StackTable = Lib_State().stacks;
DsTable<CDS_Queue>& Ds_QueueTable = Lib_State().queues;
DsTable<CDS_List>& Ds_ListTable = Lib_State().lists;
DsTable<CDS_Map>& Ds_MapTable = Lib_State().maps;
DsTable<CDS_Priority>& Ds_PriorityTable = Lib_State().priorities;
DsTable<CDS_Grid>& Ds_GridTable = Lib_State().grids;
double& Ds_Precision = Lib_State().dsPrecision;
