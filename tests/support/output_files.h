// The 15 output files of a run, stage by stage, each with the stage that
// writes it, in the order each stage completes them.
#ifndef QUORNAVEL_TESTS_SUPPORT_OUTPUT_FILES_H_
#define QUORNAVEL_TESTS_SUPPORT_OUTPUT_FILES_H_

namespace quornavel::test {

struct OutputFileName {
  const char* name;
  int stage;  // 1 grid, 2 main spectrum, 3 spines, 4 summary
};

inline constexpr OutputFileName kOutputFiles[] = {
    {"Floquet_Real_Wavenumber.dat", 1},
    {"Grid_Main_Real.dat", 1},
    {"Grid_Main_Imag.dat", 1},
    {"Grid_Main_Modulus.dat", 1},
    {"Main_Sp_Zeros.dat", 2},
    {"Main_Sp_Zeros_graf.dat", 2},
    {"Main_Sp_Zeros_graf_four.dat", 2},
    {"Main_Sp_Zeros_graf_four2.dat", 2},
    {"Imag_Spine_Coordinates.dat", 3},
    {"Real_Spine_Coordinates.dat", 3},
    {"Spine_Coordinates.dat", 3},
    {"Spine_Coordinates_graf.dat", 3},
    {"Spine_Coordinates_graf_four.dat", 3},
    {"Spine_Coordinates_graf_four2.dat", 3},
    {"spectrum.dat", 4},
};

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_OUTPUT_FILES_H_
