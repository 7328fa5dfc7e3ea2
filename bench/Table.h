// The one table the harness prints: each figure, its median, its goal and
// whether the goal is met.
#pragma once

#include <string>
#include <vector>

struct TableRow {
    std::string Figure;
    std::string Median;
    std::string Goal;
    std::string Met; // "yes", "NO", or "-" for a figure without a goal
};

double Median(std::vector<double> values);
std::string Format(const char* format, double value);
std::string Verdict(bool met);
void PrintTable(const std::vector<TableRow>& rows);
