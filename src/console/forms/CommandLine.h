// The register console. Its address field supplies the device address of
// every transfer of the program.
#pragma once
#include <QDialog>
#include <cstdint>

class QLineEdit;

class TCommandLineForm : public QDialog {
    Q_OBJECT
public:
    explicit TCommandLineForm(QWidget* parent = nullptr);
    ~TCommandLineForm() override;
    std::uint8_t GetDeviceAddress() const;

private:
    QLineEdit* IICAddrEdit;
};
