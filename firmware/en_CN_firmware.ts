<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>radar_firmwareUpdate</name>
    <message>
        <source>固件升级</source>
        <translation>Firmware upgrade</translation>
    </message>
    <message>
        <source>固件路径：</source>
        <translation>Firmware Path:</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Firmware selection</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>未选取固件文件路径</source>
        <translation>The firmware file path was not selected</translation>
    </message>
    <message>
        <source>开始固件升级，固件路径：</source>
        <translation>Starting firmware upgrade, firmware path:</translation>
    </message>
    <message>
        <source>固件文件打开失败，请检查固件路径是否正确</source>
        <translation>The firmware file failed to open. Check that the firmware path is correct</translation>
    </message>
    <message>
        <source>固件文件过大，无法升级，允许的最大字节数：</source>
        <translation>The firmware file is too large to upgrade. Largest size allowed in bytes: </translation>
    </message>
    <message>
        <source>固件文件读取失败</source>
        <translation>The firmware file could not be read: </translation>
    </message>
    <message>
        <source>串口打开成功</source>
        <translation>Serial port opened successfully</translation>
    </message>
    <message>
        <source>串口打开失败</source>
        <translation>Failed to open serial port</translation>
    </message>
    <message>
        <source>CAN 设备重新打开成功</source>
        <translation>Can device reopens successfully</translation>
    </message>
    <message>
        <source>CAN 设备重新打开失败</source>
        <translation>Can device failed to reopen</translation>
    </message>
    <message>
        <source>正在停止雷达</source>
        <translation>Stopping radar</translation>
    </message>
    <message>
        <source>正在进入升级模式</source>
        <translation>Entering upgrade mode</translation>
    </message>
    <message>
        <source>正在重启雷达</source>
        <translation>Rebooting Radar</translation>
    </message>
    <message>
        <source>正在测试雷达</source>
        <translation>Testing radar</translation>
    </message>
    <message>
        <source>正在擦除 flash</source>
        <translation>Erasing Flash</translation>
    </message>
    <message>
        <source>正在发送固件包个数</source>
        <translation>Number of firmware packages being sent</translation>
    </message>
    <message>
        <source>正在写入固件</source>
        <translation>Writing firmware</translation>
    </message>
    <message>
        <source>正在校验固件</source>
        <translation>Validating firmware</translation>
    </message>
    <message>
        <source>固件写入完成,正在更新固件</source>
        <translation>Firmware write complete, firmware update in progress</translation>
    </message>
    <message>
        <source>雷达停止成功</source>
        <translation>Radar stop successful</translation>
    </message>
    <message>
        <source>进入升级模式成功</source>
        <translation>Entering upgrade mode successfully</translation>
    </message>
    <message>
        <source>重启成功</source>
        <translation>Restart successful</translation>
    </message>
    <message>
        <source>雷达测试成功</source>
        <translation>Radar test successful</translation>
    </message>
    <message>
        <source>雷达 flash 擦除成功</source>
        <translation>Radar Flash erased</translation>
    </message>
    <message>
        <source>固件总包数发送成功</source>
        <translation>Total number of firmware packets sent successfully</translation>
    </message>
    <message>
        <source>固件写入错误:</source>
        <translation>Firmware write error:</translation>
    </message>
    <message>
        <source>固件校验成功</source>
        <translation>Firmware validation successful</translation>
    </message>
    <message>
        <source>固件更新完成，请重连上位机</source>
        <translation>Firmware update complete, please reconnect the PC</translation>
    </message>
    <message>
        <source>串口数据发送失败，请重新升级</source>
        <translation>Serial port data failed to send, please re-upgrade</translation>
    </message>
    <message>
        <source>正在校验数据</source>
        <translation>Validating data</translation>
    </message>
    <message>
        <source>固件升级成功,请重连上位机</source>
        <translation>Firmware upgrade successful. Please reconnect the host computer.</translation>
    </message>
    <message>
        <source>固件无效,请给雷达重新上电再升级</source>
        <translation>The firmware is invalid. Please power on the radar again and then perform the upgrade.</translation>
    </message>
    <message>
        <source>固件配置失败,请给雷达重新上电再升级</source>
        <translation>Firmware configuration failed. Please power on the radar again and then perform the upgrade.</translation>
    </message>
    <message>
        <source>固件Boot效验失败,请给雷达重新上电再升级</source>
        <translation>Firmware boot verification failed. Please power on the radar again and then perform the upgrade.</translation>
    </message>
    <message>
        <source>固件写失败,请给雷达重新上电再升级</source>
        <translation>Firmware write failed. Please power on the radar again and then perform the upgrade.</translation>
    </message>
    <message>
        <source>固件升级失败，检验失败</source>
        <translation>Firmware upgrade failed, verification failed</translation>
    </message>
    <message>
        <source>固件升级失败，固件大小超出范围</source>
        <translation>Firmware upgrade failed, firmware size out of range</translation>
    </message>
    <message>
        <source>flash 擦除成功</source>
        <translation>Flash erase successful.</translation>
    </message>
    <message>
        <source>开始写入数据，请保持雷达连接正常</source>
        <translation>Start writing data. Please keep the radar connection normal.</translation>
    </message>
    <message>
        <source>flash 擦除失败</source>
        <translation>Flash erase failed</translation>
    </message>
    <message>
        <source>发送数据包数</source>
        <translation>Number of data packets sent</translation>
    </message>
    <message>
        <source>CAN 发送数据失败，请重新升级</source>
        <translation>Can failed to send data, please re-upgrade</translation>
    </message>
    <message>
        <source>选择固件文件</source>
        <translation>Select firmware file</translation>
    </message>
    <message>
        <source>固件</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>固件文件为空，无法使用：</source>
        <translation>The firmware file is empty and cannot be used: </translation>
    </message>
    <message>
        <source>固件文件不是普通文件，无法使用：</source>
        <translation>The firmware file is not a regular file and cannot be used: </translation>
    </message>
    <message>
        <source>：%1，固件大小：%2 字节</source>
        <translation>: %1, firmware size: %2 bytes</translation>
    </message>
    <message>
        <source>雷达未返回校验结果,请给雷达重新上电再升级</source>
        <translation>The radar did not return a verification result. Please power on the radar again and then perform the upgrade.</translation>
    </message>
    <message>
        <source>雷达连接已断开：%1</source>
        <translation>The radar link was lost: %1</translation>
    </message>
</context>
</TS>
